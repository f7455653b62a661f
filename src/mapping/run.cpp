/*
 * Runs a map over input files and gives each translation its own output file. Run expands the
 * input pattern and hands the files one by one to a FileRun, which draws an output name, stages
 * the translation in an atomic file and submits it to a batch. A submit may commit a group, and
 * Commit places what is left, so a commit failure can belong to an earlier file; it waits in
 * commitErr_ until file or Commit returns it. Results tell input failures from output-side ones
 * because Run remembers only the former.
 */
#include "mapping/run.h"

#include <fmt/format.h>

#include <utility>

#include "base/atomicfile.h"
#include "base/quote.h"
#include "fsglob/glob.h"
#include "fsglob/path.h"
#include "mapping/controlnum.h"
#include "mapping/edimatcher.h"
#include "mapping/edioutput.h"
#include "mapping/flatmatcher.h"
#include "mapping/flatoutput.h"
#include "mapping/macros.h"
#include "mapping/prepare.h"

namespace mapping {
namespace {

base::Error fileError(const std::string& path, const base::Error& e) {
  return base::Error::wrap(fmt::format("file: {}, {}", base::quoted(path), e.text()), e);
}

RunResult failure(base::Error e) {
  RunResult r;
  r.Err = std::move(e);
  return r;
}

// A failure on the output side of the translation of `path`.
RunResult outputFailure(const std::string& path, const base::Error& e) {
  RunResult r = failure(fileError(path, e));
  r.OutputSide = true;
  return r;
}

}  // namespace

// `out` is not flushed here, so the caller has to flush it and look at the error, as FileRun::file
// does.
base::Error translate(const base::Context& ctx, Map& m, parser::Source& in, Sink& out,
                      std::vector<std::string>& warnings) {
  // Before an output builds its record layouts from the map.
  if (base::Error e = checkRunnable(m)) return e;
  if (isEDIOutput(m)) {
    EDIOutput output(m, out);
    FlatMatcher matcher;
    base::Error e = matcher.Run(ctx, m, in, output);
    // Moved out before the error is returned, so the warnings of a failed run reach the caller
    // too.
    warnings = std::move(matcher.Warnings);
    return e;
  }
  FlatOutput output(m, out);
  EDIMatcher matcher;
  base::Error e = matcher.Run(ctx, m, in, output);
  warnings = std::move(matcher.Warnings);
  return e;
}

base::Error FileRun::check() {
  // Only a success is kept; after a refusal the next call checks the map again.
  if (checked_) return {};
  if (base::Error e = checkRunnable(map_)) return e;
  checked_ = true;
  return {};
}

RunResult FileRun::file(const base::Context& ctx, const std::string& path, base::Links links) {
  // Checked before the input is opened, so a fault of the map is not reported as one of this file.
  if (base::Error e = check()) return failure(e);
  parser::FileSource in;
  if (base::Error e = in.open(path, links)) return failure(fileError(path, e));
  return file(ctx, in);
}

RunResult FileRun::file(const base::Context& ctx, parser::FileSource& in) {
  if (base::Error e = check()) return failure(e);
  const std::string& path = in.name();
  std::string outPath = names_.GenerateName(path);
  // The output folder may be another task's input: the file is staged there.
  base::AtomicFile file;
  if (base::Error e = batch_.open(file, outPath)) return outputFailure(outPath, e);
  // The lock lives until this method returns, so it covers the translation, the flush and the
  // submit. A cancellation here is passed on plain, while other lock failures count as the output
  // side's.
  auto lock = lockControlNum(ctx, map_.fileName());
  if (!lock) {
    return base::isCanceled(lock.error()) ? failure(lock.error())
                                          : outputFailure(path, lock.error());
  }
  FileSink sink(file);
  // An input of 1,000,000 bytes may give 64,000,000 + 67,108,864 = 131,108,864 bytes of output,
  // and an empty one still has the allowance.
  sink.setLimit(kOutputFactor * in.size() + kOutputAllowance);
  RunResult result;
  if (base::Error e = translate(ctx, map_, in, sink, result.Warnings)) {
    file.discard();
    // A cancellation is no fault of the input, so it gets no file prefix.
    if (base::isCanceled(e)) {
      result.Err = e;
      return result;
    }
    result.Err = fileError(path, e);
    // Going over the limit is excluded because it comes from the map and this input, and would
    // happen again on the next try. Other sink errors, such as a failed write, may pass.
    result.OutputSide =
        e.is(ErrControlNumSave) || (sink.err() && !sink.err().is(ErrOutputTooLarge));
    return result;
  }
  // The sink holds back less than a full block, so the end of the output, or all of a short one,
  // may reach the file only here.
  if (base::Error e = sink.flush()) return outputFailure(outPath, e);
  base::OutputBatch::Unit unit;
  // The callbacks may run in a later submit or in Commit. They hold `this`, so the FileRun must
  // stay where it is until then, and outPath is captured by copy because it ends with this call.
  unit.add(std::move(file), [this](const std::string& placed) { lastOutput_ = placed; });
  unit.onDone([this, outPath](const base::Error& e) {
    if (e && !commitErr_) commitErr_ = fileError(outPath, e);
  });
  base::ignoreError(batch_.submit(std::move(unit)), "the unit keeps its own failure");
  // A commit of the outputs gathered so far failed: the output side's fault.
  if (commitErr_) {
    // The exchange clears the error, so it is reported once. It names the output it belongs to,
    // which need not be the one just submitted.
    RunResult r = failure(std::exchange(commitErr_, {}));
    r.OutputSide = true;
    return r;
  }
  result.Notices = std::move(map_.scripts().Notices);
  return result;
}

base::Error FileRun::Commit() {
  base::ignoreError(batch_.commit(), "the units keep their own failures");
  return std::exchange(commitErr_, {});
}

RunResult Run(const base::Context& ctx, Map& m, const std::string& input, const std::string& output,
              RunListener* listener, base::FailedInputs* failed, const base::NameTaken& nameTaken) {
  auto entries = fsglob::globFiles(input);
  if (!entries) return failure(entries.error());
  if (failed) failed->startPass();
  FileRun run(m, output);
  run.onNameTaken(nameTaken);
  RunResult all;
  for (const fsglob::Entry& entry : *entries) {
    if (ctx.canceled()) {
      all.Err = ctx.err();
      break;
    }
    if (entry.kind != fsglob::Kind::File) {
      if (listener) listener->passedOver(entry);
      continue;
    }
    // The stamp is taken before the file is read: if the file changes during the translation, the
    // remembered stamp no longer fits and the file is tried again. An input without a stamp is
    // neither skipped nor remembered.
    auto stamp = base::fileStamp(entry.path);
    if (failed && stamp && failed->unchanged(entry.path, *stamp)) continue;
    // A map that cannot run would fail every input alike: it is the map's fault.
    if (base::Error e = run.check()) {
      // Nothing is waiting for a Commit here: a passed check is kept, so this can fail only before
      // the first translation.
      all.Err = e;
      return all;
    }
    RunResult one = run.file(ctx, entry.path, base::Links::Refuse);
    all.Notices.insert(all.Notices.end(), one.Notices.begin(), one.Notices.end());
    if (!one.Err) continue;
    // Leaves the loop instead of returning, so that the outputs already finished are still
    // committed below.
    if (base::isCanceled(one.Err)) {
      all.Err = one.Err;
      break;
    }
    if (listener) listener->failed(entry.path, one);
    if (failed && stamp && !one.OutputSide) failed->remember(entry.path, *stamp);
    // The result keeps the first failure with its own warnings; later ones reach only the
    // listener.
    if (!all.Err) {
      all.Warnings = std::move(one.Warnings);
      all.Err = one.Err;
      all.OutputSide = one.OutputSide;
    }
  }
  // The outputs finished before a failure or a stop stay.
  if (base::Error e = run.Commit(); e && !all.Err) {
    all.Err = e;
    all.OutputSide = true;
  }
  return all;
}

}  // namespace mapping
