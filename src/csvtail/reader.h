#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace csvtail {

/// A standard CSV reader over text held in memory: "," between fields,
/// quoted fields, CR LF or LF between records, leading blanks kept, every
/// record as wide as the first one, empty lines skipped.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  /// Reads the next record into `out`; false at the end of the text.
  [[nodiscard]] base::Result<bool> next(std::vector<std::string>& out);

 private:
  base::Error parseError(int line, size_t column, std::string_view what) const;
  /// The next line including its "\n" (CR LF given as "\n"); empty at the end.
  std::string_view readLine(std::string& scratch);

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 0;
  int fieldsPerRecord_ = 0;
};

}  // namespace csvtail
