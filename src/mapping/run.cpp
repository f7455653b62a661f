#include "mapping/run.h"

#include <fmt/format.h>

#include <utility>

#include "base/atomicfile.h"
#include "base/quote.h"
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

}  // namespace

base::Error Translate(const base::Context& ctx, Map& m, parser::Source& in, Sink& out,
                      std::vector<std::string>& warnings) {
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

RunResult FileRun::File(const base::Context& ctx, const std::string& path) {
  if (!checked_) {
    if (base::Error e = CheckRunnable(map_)) return {{}, e};
    checked_ = true;
  }
  parser::FileSource in;
  if (base::Error e = in.open(path)) return {{}, fileError(path, e)};
  std::string outPath = names_.GenerateName(path);
  // The output folder may be another task's input: the file is staged there.
  base::AtomicFile file;
  if (base::Error e = batch_.open(file, outPath)) return {{}, fileError(outPath, e)};
  ControlNumLock lock;
  if (base::Error e = lock.acquire(ctx, map_.fileName())) return {{}, fileError(path, e)};
  FileSink sink(file);
  RunResult result;
  if (base::Error e = Translate(ctx, map_, in, sink, result.Warnings)) {
    result.Err = e.is(base::ContextCanceled) ? e : fileError(path, e);
    return result;
  }
  if (base::Error e = sink.flush()) return {{}, fileError(outPath, e)};
  base::OutputBatch::Unit unit;
  unit.add(std::move(file), [this](const std::string& placed) { lastOutput_ = placed; });
  unit.onDone([this, outPath](const base::Error& e) {
    if (e && !commitErr_) commitErr_ = fileError(outPath, e);
  });
  base::ignoreError(batch_.submit(std::move(unit)), "the unit keeps its own failure");
  if (commitErr_) return {{}, std::exchange(commitErr_, {})};
  return {};
}

base::Error FileRun::Commit() {
  base::ignoreError(batch_.commit(), "the units keep their own failures");
  return std::exchange(commitErr_, {});
}

RunResult Run(const base::Context& ctx, Map& m, const std::string& input, const std::string& output,
              const base::NameTaken& nameTaken) {
  auto paths = fsglob::Glob(input);
  if (!paths) return {{}, paths.error()};
  FileRun run(m, output);
  run.OnNameTaken(nameTaken);
  RunResult result;
  for (const std::string& path : *paths) {
    if (ctx.cancelled()) {
      result = {{}, ctx.err()};
      break;
    }
    result = run.File(ctx, path);
    if (result.Err) break;
  }
  // The outputs finished before a failure or a stop stay.
  if (base::Error e = run.Commit(); e && !result.Err) result.Err = e;
  return result;
}

}  // namespace mapping
