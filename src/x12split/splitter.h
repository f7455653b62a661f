#pragma once

// x12split: cuts X12 files into one interchange file per transaction set,
// each with its envelope (this header), writing every output under a
// temporary name first (outfile.h).

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace x12split {

/// The job was stopped during a split.
extern const base::Error ErrCancel;

/// Cuts X12 interchanges into one interchange file per transaction set. One
/// splitter serves one task run: its file numbers run on across all inputs.
class Splitter {
 public:
  /// Splits every file matching `pattern` into `outDir` (beside each input
  /// when empty); returns the number of output files written so far. Output
  /// files completed before a failure stay.
  [[nodiscard]] base::Result<int> Write(const base::Context& ctx, std::string_view pattern,
                                        std::string_view outDir);

 private:
  [[nodiscard]] base::Error splitFile(const base::Context& ctx, const std::string& path,
                                      std::string_view outDir);

  int fileCount_ = 0;
};

}  // namespace x12split
