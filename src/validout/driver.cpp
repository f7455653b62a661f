// The validation driver: runs over the matching files, writes the outputs
// and sorts the inputs into the success and fail folders.
#include "validout/driver.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>

#include "base/atomicfile.h"
#include "base/fdstream.h"
#include "base/outputbatch.h"
#include "base/quote.h"
#include "fsglob/glob.h"
#include "fsglob/path.h"
#include "valid/parallel.h"
#include "valid/runner.h"
#include "valid/stats.h"
#include "valid/validation.h"
#include "validout/clockfmt.h"
#include "validout/controlnum.h"
#include "validout/producers.h"

namespace valid {
namespace {

// Calls the notifier's Done when the run ends, whichever way it ends.
class DoneOnExit {
 public:
  explicit DoneOnExit(Notifier& n) : n_(n) {}
  DoneOnExit(const DoneOnExit&) = delete;
  DoneOnExit& operator=(const DoneOnExit&) = delete;
  ~DoneOnExit() { n_.Done(); }

 private:
  Notifier& n_;
};

// No exclusion at all when the list is empty, so that findings of an empty
// segment (a doubled terminator) are still recorded.
std::unordered_set<std::string> excludedSegments(const std::string& exclude) {
  std::unordered_set<std::string> out;
  if (exclude.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t comma = exclude.find(',', start);
    out.insert(exclude.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// What an input path is: only regular files are validated. A folder that
// matches the pattern (a success or fail folder inside the inbox, say) is
// left alone without a word; links and special files are passed over with a
// warning, since the input folder is written by outsiders.
enum class InputKind { Regular, Folder, Other };

InputKind inputKind(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return InputKind::Other;
  if (S_ISREG(st.st_mode)) return InputKind::Regular;
  return S_ISDIR(st.st_mode) ? InputKind::Folder : InputKind::Other;
}

std::string baseWithoutExtension(const std::string& path) {
  std::string name(fsglob::base(path));
  auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Sets up v's state for the file at `path`.
void prepare(Validation& v, const std::string& path) {
  v.excl = excludedSegments(v.Exclude);
  v.runtime = RunRecord::fresh();
  v.InputDir = fsglob::Dir(path);
  v.InputFileBase = baseWithoutExtension(path);
}

// Writes one output in the batch's staging area: a stop or a crash never
// leaves a cut report or acknowledgment, and the output gets its name (a
// number when it is taken: an output of the same second, or of twelve hours
// earlier) when the batch commits.
[[nodiscard]] base::Error writeOutput(ReportProducer& producer, Validation& v,
                                      base::OutputBatch& batch, base::OutputBatch::Unit& unit) {
  std::string path = CreateFileName(v, producer.Ext());
  base::AtomicFile file;
  if (batch.open(file, path)) {
    return base::Error(fmt::format(
        "Unable to create output file. Check if path is valid and write enabled for\n{}", path));
  }
  base::FdOStream out(file.fd());
  if (base::Error err = producer.Output(out, path, v, v.Trace)) return err;
  out.flush();
  if (out.error() != 0) {
    return base::Error(
        fmt::format("Unable to write output file {}: {}", path, std::strerror(out.error())));
  }
  unit.add(std::move(file));
  return {};
}

// Writes every requested output of the current file at `path` into the
// batch's unit. An acknowledgment is written complete or not at all: one that
// has nothing to acknowledge is left out, and the notifier hears why.
[[nodiscard]] base::Error produceOutputs(Validation& v, const std::string& path, Notifier& notifier,
                                         base::OutputBatch& batch, base::OutputBatch::Unit& unit) {
  for (auto& producer : requestedProducers(v)) {
    if (!producer->hasOutput(v)) {
      notifier.leftOut(path,
                       fmt::format("no {} acknowledgment: the interchange envelope has errors",
                                   producer->Ext()));
      continue;
    }
    if (producer->Ext() == "cli") {
      if (base::Error err =
              producer->Output(std::cout, CreateFileName(v, producer->Ext()), v, v.Trace)) {
        return err;
      }
      std::cout.flush();
      continue;
    }
    if (base::Error err = writeOutput(*producer, v, batch, unit)) return err;
  }
  return {};
}

// Moves an input into a sorting folder and tells the notifier when it had
// to take another name there.
[[nodiscard]] base::Error sortInput(const std::string& path, const std::string& folder,
                                    Notifier& notifier) {
  auto target = MoveFile(path, folder);
  if (!target) return target.error();
  if (fsglob::base(*target) != fsglob::base(path)) notifier.movedAs(path, *target);
  return {};
}

// What becomes of one validated input: its number of findings, or the
// failure that kept it from being validated, written or sorted.
using Outcome = std::function<void(const base::Result<int>&)>;

// Validates one file and hands its outputs to the batch, with the move of
// the input into its sorting folder as the step that waits for them.
// `outcome` hears the result when the batch commits, so that inputs are
// reported in their order. Returns the stop that interrupted the file: an
// interrupted file was not judged and stays for the next run.
[[nodiscard]] base::Error validateFile(Validation& v, const std::string& path, Notifier& notifier,
                                       base::OutputBatch& batch, const Outcome& outcome) {
  ParallelOptions parallel;
  parallel.workers = workerCount(v.Workers);
  base::OutputBatch::Unit unit;
  auto failWith = [&](const base::Error& err) {
    unit.onDone([outcome, err](const base::Error&) { outcome(base::fail(err)); });
  };
  if (base::Error err = validateInput(v, v.runtime, path, parallel)) {
    if (base::isCanceled(err)) return err;
    if (!v.FailDir.empty()) {
      unit.then(
          [path, folder = v.FailDir, &notifier] {
            base::ignoreError(sortInput(path, folder, notifier),
                              "the file's own error is the one to report");
            return base::Error();
          },
          {v.FailDir, v.InputDir});
    }
    failWith(err);
  } else if (base::Error outErr = produceOutputs(v, path, notifier, batch, unit)) {
    unit = {};  // the outputs written so far go; the input stays
    failWith(outErr);
  } else {
    int count = v.ItemsCount();
    const std::string& folder = count == 0 ? v.SuccessDir : v.FailDir;
    if (!folder.empty()) {
      std::string failure = count == 0 ? "Unable to move input file to success folder\n{}"
                                       : "Unable to move input file to failed folder\n{}";
      unit.then(
          [path, folder, failure, &notifier] {
            if (!sortInput(path, folder, notifier)) return base::Error();
            return base::Error(fmt::format(fmt::runtime(failure), folder));
          },
          {folder, v.InputDir});
    }
    unit.onDone([count, outcome](const base::Error& placing) {
      outcome(placing ? base::Result<int>(base::fail(placing)) : base::Result<int>(count));
    });
  }
  base::ignoreError(batch.submit(std::move(unit)), "each input hears its own outcome");
  return {};
}

// Counts one file's outcome and tells the notifier.
void report(const std::string& path, const base::Result<int>& count, Notifier& notifier,
            Stats& stats, base::Error& firstError) {
  if (!count) {
    // One bad input must not hold up the files after it: the run goes on
    // and ends with the first failure, which names its file.
    base::Error err = base::Error::wrap(
        fmt::format("{}: {}", fsglob::base(path), count.error().text()), count.error());
    notifier.Notify(fmt::format("Input file: {}. Critical error: {}\n", base::quoted(path),
                                count.error().text()));
    notifier.fileFailed(path, err);
    stats.Fail();
    if (!firstError) firstError = err;
    return;
  }
  notifier.Notify(
      fmt::format("Input file: {}. Total EDI errors: {}\n", base::quoted(path), *count));
  stats.Add(*count);
  if (*count > 0) {
    stats.Fail();
  } else {
    stats.Success();
  }
}

// A batch whose renamed outputs the notifier hears of, and whose
// acknowledgments take their control numbers together: stored once per
// commit, before the first of them gets its name.
class NotifyingBatch : public base::OutputBatch {
 public:
  NotifyingBatch(Notifier& notifier, Validation& v) : v_(v), numbers_(CtrlDir(), v.Ctx) {
    onNameTaken = [&notifier](const std::string& taken, const std::string& got) {
      notifier.outputRenamed(taken, got);
    };
    v_.nextControlNumber = [this](std::string_view name) { return numbers_.next(name); };
    beforeNaming = [this] { numbers_.remember(); };
  }
  ~NotifyingBatch() { v_.nextControlNumber = nullptr; }
  NotifyingBatch(const NotifyingBatch&) = delete;
  NotifyingBatch& operator=(const NotifyingBatch&) = delete;

 private:
  Validation& v_;
  CtrlNumbers numbers_;
};

}  // namespace

base::Error Execute(Validation& v, Notifier& notifier, Stats& stats) {
  DoneOnExit done(notifier);
  stats = Stats{};
  if (v.InputGlob.empty()) {
    return base::Error(fmt::format("Missing input {}", base::quoted(v.InputGlob)));
  }
  auto paths = fsglob::glob(v.InputGlob);
  if (!paths) return paths.error();
  int files = 0;
  base::Error firstError, stopped;
  NotifyingBatch batch(notifier, v);
  for (const std::string& path : *paths) {
    InputKind kind = inputKind(path);
    if (kind == InputKind::Folder) continue;
    if (kind == InputKind::Other) {
      notifier.passedOver(path, "not a regular file");
      continue;
    }
    ++files;
    prepare(v, path);
    stopped = validateFile(v, path, notifier, batch, [&, path](const base::Result<int>& count) {
      report(path, count, notifier, stats, firstError);
    });
    if (stopped) break;
  }
  // The files validated before a stop are finished too: their outputs
  // placed and their inputs sorted.
  base::ignoreError(batch.commit(), "each input heard its own outcome");
  if (stopped) return stopped;
  if (stats.fail == 0) {
    notifier.Notify(fmt::format("Validation found no errors. Total {} of files.", files));
  } else {
    notifier.Notify(fmt::format("Validation found {} error(s). Failed {} in total {} of file(s).",
                                stats.errCount, stats.fail, files));
  }
  return firstError;
}

base::Result<int> validateFile(Validation& v, const std::string& path, Notifier& notifier) {
  prepare(v, path);
  NotifyingBatch batch(notifier, v);
  base::Result<int> result = 0;
  base::Error stopped =
      validateFile(v, path, notifier, batch, [&result](const base::Result<int>& r) { result = r; });
  if (stopped) return base::fail(stopped);
  base::ignoreError(batch.commit(), "the file heard its own outcome");
  return result;
}

base::Result<int> validateStream(Validation& v, parser::Source& in, const std::string& name,
                                 Notifier& notifier) {
  v.excl = excludedSegments(v.Exclude);
  v.runtime = RunRecord::fresh();
  v.InputDir = ".";  // outputs without an output folder go to the current one
  v.InputFileBase = baseWithoutExtension(name);
  FileValidator runner(v, v.runtime);
  if (base::Error err = runner.MainValidate(in)) return base::fail(err);
  NotifyingBatch batch(notifier, v);
  base::OutputBatch::Unit unit;
  if (base::Error err = produceOutputs(v, name, notifier, batch, unit)) return base::fail(err);
  base::Error placed;
  unit.onDone([&placed](const base::Error& e) { placed = e; });
  base::ignoreError(batch.submit(std::move(unit)), "the unit hears its own outcome");
  base::ignoreError(batch.commit(), "the unit heard its own outcome");
  if (placed) return base::fail(placed);
  return v.ItemsCount();
}

void SetOutputFormat(Validation& v, const std::string& format) {
  size_t start = 0;
  for (;;) {
    size_t comma = format.find(',', start);
    std::string piece = format.substr(start, comma - start);
    if (piece == "997") v.Out997 = true;
    if (piece == "999") v.Out999 = true;
    if (piece == "cli") v.OutCLI = true;
    if (piece == "csv") v.OutCSV = true;
    if (piece == "ta1") v.OutTA1 = true;
    if (piece == "txt") v.OutTxt = true;
    if (piece == "html") v.OutHTML = true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

std::string CreateFileName(const Validation& v, const std::string& ext) {
  const std::string& folder = v.OutputDir.empty() ? v.InputDir : v.OutputDir;
  return outputFileName(folder, v.OutputFile, v.InputFileBase, ext,
                        std::chrono::system_clock::now());
}

base::Result<std::string> MoveFile(const std::string& path, const std::string& folder) {
  std::string target = folder + "/" + std::string(fsglob::base(path));
  auto placed = base::renameToFreeName(path, target);
  if (!placed) return base::fail(fmt::format("Failed to move file {}\n", target));
  return placed;
}

}  // namespace valid
