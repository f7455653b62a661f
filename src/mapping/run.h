#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "macro/macros.h"
#include "mapping/map.h"
#include "mapping/output.h"
#include "parser/source.h"

namespace mapping {

/// What a map run hands back: the error that ended it, if any, the
/// warnings of the file that failed, and the notices of the files that were
/// translated (a control number that started again at 1), which the
/// operator must hear of although nothing failed.
struct RunResult {
  std::vector<std::string> Warnings;
  base::Error Err;
  std::vector<std::string> Notices;
};

/// Translates one input with the map into `out`, choosing the matcher and
/// the output by the map's direction; warnings go to `warnings`.
[[nodiscard]] base::Error Translate(const base::Context& ctx, Map& m, parser::Source& in, Sink& out,
                                    std::vector<std::string>& warnings);

/// The files of one run translated one by one, for callers that name their
/// files rather than a pattern: the output names (and their $count) run on
/// across the files as in Run.
class FileRun {
 public:
  /// A run of `m` whose outputs are named from the `output` pattern.
  FileRun(Map& m, const std::string& output) : map_(m), names_(output) {}

  /// Translates the file at `path`, taken as a name and not as a pattern,
  /// into the next output as Run translates each file; the map is checked
  /// before the first file.
  [[nodiscard]] RunResult File(const base::Context& ctx, const std::string& path);

  /// The path of the last output written.
  const std::string& LastOutput() const { return lastOutput_; }

 private:
  Map& map_;
  macro::Macro names_;
  bool checked_ = false;
  std::string lastOutput_;
};

/// Translates every file matching `input` (lexical order within each folder)
/// into one output each, named from the `output` pattern with macros. Each
/// output appears complete or not at all; a stop request ends the run
/// between files and, in long files, between segments.
[[nodiscard]] RunResult Run(const base::Context& ctx, Map& m, const std::string& input,
                            const std::string& output);

}  // namespace mapping
