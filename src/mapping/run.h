#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/outputbatch.h"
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
/// across the files as in Run. Outputs are made durable and named a group
/// at a time (base::OutputBatch); a taken name gets a number, never replaced.
class FileRun {
 public:
  /// A run of `m` whose outputs are named from the `output` pattern.
  FileRun(Map& m, const std::string& output) : map_(m), names_(output) {}

  /// Translates the file at `path`, taken as a name and not as a pattern,
  /// into the next output as Run translates each file; the map is checked
  /// before the first file. The output is on disk under its name once
  /// Commit returns (or earlier, when the run has gathered enough outputs
  /// to commit them by itself; a failure of that commit is returned here).
  [[nodiscard]] RunResult File(const base::Context& ctx, const std::string& path);

  /// Makes every output translated so far durable under its name; the
  /// first failure, naming its output.
  [[nodiscard]] base::Error Commit();

  /// The path of the last output placed.
  const std::string& LastOutput() const { return lastOutput_; }

  /// Hears of every output whose name was taken.
  void OnNameTaken(base::NameTaken hook) { batch_.onNameTaken = std::move(hook); }

 private:
  Map& map_;
  macro::Macro names_;
  bool checked_ = false;
  std::string lastOutput_;
  base::Error commitErr_;
  base::OutputBatch batch_;
};

/// Translates every file matching `input` (lexical order within each folder)
/// into one output each, named from the `output` pattern with macros. Each
/// output appears complete or not at all, and never over an existing file:
/// a taken name gets a number and `nameTaken` hears of it. A stop request
/// ends the run between files and, in long files, between segments; the
/// outputs finished before a failure or a stop stay.
[[nodiscard]] RunResult Run(const base::Context& ctx, Map& m, const std::string& input,
                            const std::string& output, const base::NameTaken& nameTaken = {});

}  // namespace mapping
