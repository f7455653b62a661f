#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "parser/data.h"
#include "parser/internal/bufreader.h"
#include "parser/source.h"

namespace parser {

/// Pulls one segment per delimited record: fields split at a configurable
/// separator, double-quote quoting, any number of fields per record, leading
/// blanks kept, empty lines skipped, a byte-order mark at the start skipped.
/// Streams: holds one record at a time.
class CSV : public Iterator {
 public:
  /// Upper bound on one record, so that an unclosed quote cannot exhaust
  /// memory.
  static constexpr size_t kMaxRecord = size_t{16} * 1024 * 1024;
  /// Upper bound on the fields of one record: each costs far more memory
  /// than its separator, so a record of separators could otherwise take
  /// over a GB.
  static constexpr size_t kMaxFields = 65536;

  /// The separator is the first character of `sep`, "," when it is empty.
  CSV(Source& in, std::string_view sep);

  /// Sets the separator to the first character of `sep`; an empty text keeps it.
  void SetSep(std::string_view sep);

  /// Drops the white space at the start of every field (before its opening
  /// quote, if any), as files written with blanks after the separators need.
  void setTrimLeadingSpace(bool trim) { trimLeadingSpace_ = trim; }

  [[nodiscard]] bool Scan() override;

  /// The line on which the last record read (or the one that failed to
  /// read) begins, counted from 1; 0 before the first.
  int line() const { return recordLine_; }

 private:
  [[nodiscard]] base::Error readRecord(bool& got);
  /// Reads the next line into line_; false at the end of input.
  [[nodiscard]] base::Result<bool> nextLine();
  base::Error parseError(int line, size_t column, std::string_view what) const;
  /// Starts a new field in the current segment and returns its text.
  std::string& newField();

  BufReader reader_;
  /// A byte-order mark before the first record has been looked for.
  bool started_ = false;
  std::string sep_ = ",";
  bool trimLeadingSpace_ = false;
  std::string_view line_;
  int lineNo_ = 0;
  int recordLine_ = 0;
  size_t fields_ = 0;
  size_t recordBytes_ = 0;
};

}  // namespace parser
