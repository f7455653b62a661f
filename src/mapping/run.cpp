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
  // The output folder may be another task's input: the file is staged
  // there, and what a killed run left is cleared.
  base::StagingTidy tidy(fsglob::Dir(outPath));
  base::AtomicFile file;
  if (base::Error e = file.open(outPath, 0666, base::AtomicFile::Place::Staged)) {
    return {{}, fileError(outPath, e)};
  }
  ControlNumLock lock;
  if (base::Error e = lock.acquire(ctx, map_.fileName())) return {{}, fileError(path, e)};
  FileSink sink(file);
  RunResult result;
  if (base::Error e = Translate(ctx, map_, in, sink, result.Warnings)) {
    file.discard();
    result.Err = base::isCancelled(e) ? e : fileError(path, e);
    return result;
  }
  if (base::Error e = file.commit()) return {{}, fileError(outPath, e)};
  lastOutput_ = outPath;
  return {};
}

RunResult Run(const base::Context& ctx, Map& m, const std::string& input,
              const std::string& output) {
  auto paths = fsglob::Glob(input);
  if (!paths) return {{}, paths.error()};
  FileRun run(m, output);
  for (const std::string& path : *paths) {
    if (ctx.cancelled()) return {{}, ctx.err()};
    RunResult result = run.File(ctx, path);
    if (result.Err) return result;
  }
  return {};
}

}  // namespace mapping
