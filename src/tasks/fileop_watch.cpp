#include "tasks/fileop_watch.h"

#include "base/proclog.h"
#include "serv/job.h"
#include "tasks/fileop_walk.h"

namespace tasks {

base::Error watchFiles(const base::Context& ctx, FileOp& op, serv::Job& job,
                       const WatcherFactory& newWatcher, std::chrono::steady_clock::duration tick) {
  if (base::Error e = checkSourceDir(op.Dir)) return e;
  // Watching starts before the first look, so that a file arriving between
  // the two is not missed until the next tick.
  auto watcher = newWatcher();
  if (watcher) {
    base::ignoreError((*watcher)->add(op.Dir),
                      "a folder that cannot be watched is still looked at every tick");
  }
  if (!hasFiles(ctx, op, job)) return {};
  if (!watcher) return watcher.error();

  platform::DirWatcher& w = **watcher;
  auto deadline = std::chrono::steady_clock::now() + tick;
  while (true) {
    auto wake = w.wait(ctx, deadline);
    if (!wake) {
      base::plog(wake.error().text());
      // A watcher that keeps failing must not spin the job's thread.
      if (!ctx.sleepFor(std::chrono::seconds(1))) return serv::Canceled;
      continue;
    }
    if (*wake == platform::DirWatcher::Wake::Canceled) return serv::Canceled;
    w.drain();
    return hasFiles(ctx, op, job);
  }
}

}  // namespace tasks
