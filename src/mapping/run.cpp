#include "mapping/run.h"

#include <fmt/format.h>

#include "base/atomicfile.h"
#include "base/quote.h"
#include "base/staging.h"
#include "fsglob/glob.h"
#include "fsglob/path.h"
#include "macro/macros.h"
#include "mapping/controlnum.h"
#include "mapping/edimatcher.h"
#include "mapping/edioutput.h"
#include "mapping/flatmatcher.h"
#include "mapping/flatoutput.h"
#include "mapping/prepare.h"

namespace mapping {
namespace {

base::Error fileError(const std::string& path, const base::Error& e) {
  return base::Error::wrap(fmt::format("file: {}, {}", base::quoted(path), e.text()), e);
}

// A failure on the output side of the translation of `path`.
RunResult outputFailure(const std::string& path, const base::Error& e) {
  return {{}, fileError(path, e), true};
}

}  // namespace

base::Error Translate(const base::Context& ctx, Map& m, parser::Source& in, Sink& out,
                      std::vector<std::string>& warnings) {
  // Before an output builds its record layouts from the map.
  if (base::Error e = CheckRunnable(m)) return e;
  if (isEDIOutput(m)) {
    EDIOutput output(m, out);
    FlatMatcher matcher;
    base::Error e = matcher.Run(ctx, m, in, output);
    warnings = std::move(matcher.Warnings);
    return e;
  }
  FlatOutput output(m, out);
  EDIMatcher matcher;
  base::Error e = matcher.Run(ctx, m, in, output);
  warnings = std::move(matcher.Warnings);
  return e;
}

base::Error FileRun::Check() {
  if (checked_) return {};
  if (base::Error e = CheckRunnable(map_)) return e;
  checked_ = true;
  return {};
}

RunResult FileRun::File(const base::Context& ctx, const std::string& path, base::Links links) {
  if (base::Error e = Check()) return {{}, e};
  parser::FileSource in;
  if (base::Error e = in.open(path, links)) return {{}, fileError(path, e)};
  return File(ctx, in);
}

RunResult FileRun::File(const base::Context& ctx, parser::FileSource& in) {
  if (base::Error e = Check()) return {{}, e};
  const std::string& path = in.name();
  std::string outPath = names_.GenerateName(path);
  // The output folder may be another task's input: the file is staged
  // there, and what a killed run left is cleared.
  base::StagingTidy tidy(fsglob::Dir(outPath));
  base::AtomicFile file;
  if (base::Error e = file.open(outPath, 0666, base::AtomicFile::Place::Staged)) {
    return outputFailure(outPath, e);
  }
  ControlNumLock lock;
  if (base::Error e = lock.acquire(ctx, map_.fileName())) return outputFailure(path, e);
  FileSink sink(file);
  sink.setLimit(kOutputFactor * in.size() + kOutputAllowance);
  RunResult result;
  if (base::Error e = Translate(ctx, map_, in, sink, result.Warnings)) {
    file.discard();
    if (base::isCancelled(e)) {
      result.Err = e;
      return result;
    }
    result.Err = fileError(path, e);
    result.OutputSide = e.is(ErrControlNumSave) ||
                        (sink.err() && !sink.err().is(ErrOutputTooLarge));
    return result;
  }
  if (base::Error e = file.commit()) return outputFailure(outPath, e);
  lastOutput_ = outPath;
  return {};
}

RunResult Run(const base::Context& ctx, Map& m, const std::string& input,
              const std::string& output, RunListener* listener, base::FailedInputs* failed) {
  auto entries = fsglob::GlobFiles(input);
  if (!entries) return {{}, entries.error()};
  if (failed) failed->StartPass();
  FileRun run(m, output);
  RunResult first;
  for (const fsglob::Entry& entry : *entries) {
    if (ctx.cancelled()) return {{}, ctx.err()};
    if (entry.kind != fsglob::Kind::File) {
      if (listener) listener->PassedOver(entry);
      continue;
    }
    auto stamp = base::fileStamp(entry.path);
    if (failed && stamp && failed->Unchanged(entry.path, *stamp)) continue;
    // A map that cannot run would fail every input alike: it is the map's fault.
    if (base::Error e = run.Check()) return {{}, e};
    RunResult result = run.File(ctx, entry.path, base::Links::Refuse);
    if (!result.Err) continue;
    if (base::isCancelled(result.Err)) return result;
    if (listener) listener->Failed(entry.path, result);
    if (failed && stamp && !result.OutputSide) failed->Remember(entry.path, *stamp);
    if (!first.Err) first = std::move(result);
  }
  return first;
}

}  // namespace mapping
