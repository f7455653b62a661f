#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/failedinputs.h"
#include "base/outputbatch.h"
#include "base/regularfile.h"
#include "fsglob/glob.h"
#include "mapping/macros.h"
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
  /// The failure is the output side's (an output or control-number file
  /// that cannot be written), not the input's: the same input may well
  /// translate next time.
  bool OutputSide = false;
  std::vector<std::string> Notices;
};

/// Translates one input with the map into `out`, choosing the matcher and
/// the output by the map's direction; warnings go to `warnings`. A map that
/// cannot run (checkRunnable) is refused before anything is read.
[[nodiscard]] base::Error translate(const base::Context& ctx, Map& m, parser::Source& in, Sink& out,
                                    std::vector<std::string>& warnings);

/// The output of one input may grow to this many times the input's size,
/// plus kOutputAllowance, and no further: a map that makes output without
/// end fails the input instead of filling the disk.
inline constexpr std::uint64_t kOutputFactor = 64;
inline constexpr std::uint64_t kOutputAllowance = std::uint64_t(64) << 20;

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
  /// before the first file. With Links::Refuse a link at `path` is not
  /// followed but fails. The output is on disk under its name once Commit
  /// returns (or earlier, when the run has gathered enough outputs to commit
  /// them by itself; a failure of that commit is returned here, on the
  /// output side).
  [[nodiscard]] RunResult file(const base::Context& ctx, const std::string& path,
                               base::Links links = base::Links::Follow);
  /// File for a file already open (one without a name of its own, say),
  /// its output named after `in.name()`.
  [[nodiscard]] RunResult file(const base::Context& ctx, parser::FileSource& in);

  /// Checks once, before the first file, that the map can run
  /// (checkRunnable).
  [[nodiscard]] base::Error check();

  /// Makes every output translated so far durable under its name; the
  /// first failure, naming its output.
  [[nodiscard]] base::Error Commit();

  /// The path of the last output placed.
  const std::string& lastOutput() const { return lastOutput_; }

  /// Hears of every output whose name was taken.
  void onNameTaken(base::NameTaken hook) { batch_.onNameTaken = std::move(hook); }

 private:
  Map& map_;
  Macro names_;
  bool checked_ = false;
  std::string lastOutput_;
  base::Error commitErr_;
  base::OutputBatch batch_;
};

/// Hears about single inputs of a map run.
class RunListener {
 public:
  virtual ~RunListener() = default;
  /// `entry` matched the input pattern but is a link or a special file; it
  /// was not read.
  virtual void passedOver(const fsglob::Entry& entry) = 0;
  /// Translating `path` failed; `result` holds its warnings and its error,
  /// led by the input's path. The run went on with the next input.
  virtual void failed(const std::string& path, const RunResult& result) = 0;
};

/// Translates every regular file matching `input` (lexical order within
/// each folder) into one output each, named from the `output` pattern with
/// macros. Each output appears complete or not at all, and never over an
/// existing file: a taken name gets a number and `nameTaken` hears of it. A
/// stop request ends the run between files and, in long files, between
/// segments; the outputs finished before a failure or a stop stay. Links and
/// special files are passed over. An input that fails is told to
/// `listener` and the run goes on with the next; the result is the first
/// failure, once every input was tried.
///
/// With `failed`, an input that failed on what it holds is remembered
/// there, and later runs pass over it without a word until it changes; a
/// failure of the output side is not the input's, and it is tried again.
[[nodiscard]] RunResult Run(const base::Context& ctx, Map& m, const std::string& input,
                            const std::string& output, RunListener* listener = nullptr,
                            base::FailedInputs* failed = nullptr,
                            const base::NameTaken& nameTaken = {});

}  // namespace mapping
