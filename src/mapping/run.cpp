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

RunResult failed(base::Error e) {
  RunResult r;
  r.Err = std::move(e);
  return r;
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
    if (base::Error e = CheckRunnable(map_)) return failed(e);
    checked_ = true;
  }
  parser::FileSource in;
  if (base::Error e = in.open(path)) return failed(fileError(path, e));
  std::string outPath = names_.GenerateName(path);
  // The output folder may be another task's input: the file is staged
  // there, and what a killed run left is cleared.
  base::StagingTidy tidy(fsglob::Dir(outPath));
  base::AtomicFile file;
  if (base::Error e = file.open(outPath, 0666, base::AtomicFile::Place::Staged)) {
    return failed(fileError(outPath, e));
  }
  auto lock = LockControlNum(ctx, map_.fileName());
  if (!lock)
    return failed(base::isCancelled(lock.error()) ? lock.error() : fileError(path, lock.error()));
  FileSink sink(file);
  RunResult result;
  if (base::Error e = Translate(ctx, map_, in, sink, result.Warnings)) {
    file.discard();
    result.Err = base::isCancelled(e) ? e : fileError(path, e);
    return result;
  }
  if (base::Error e = file.commit()) return failed(fileError(outPath, e));
  lastOutput_ = outPath;
  result.Notices = std::move(map_.scripts().Notices);
  return result;
}

RunResult Run(const base::Context& ctx, Map& m, const std::string& input,
              const std::string& output) {
  auto paths = fsglob::Glob(input);
  if (!paths) return failed(paths.error());
  FileRun run(m, output);
  RunResult all;
  for (const std::string& path : *paths) {
    if (ctx.cancelled()) {
      all.Err = ctx.err();
      return all;
    }
    RunResult one = run.File(ctx, path);
    all.Notices.insert(all.Notices.end(), one.Notices.begin(), one.Notices.end());
    if (one.Err) {
      all.Warnings = std::move(one.Warnings);
      all.Err = std::move(one.Err);
      return all;
    }
  }
  return all;
}

}  // namespace mapping
