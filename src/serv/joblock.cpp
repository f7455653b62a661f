/*
 * Takes a job's lock file without waiting and reports a lock held elsewhere as ErrJobLocked; other
 * errors pass through unchanged.
 */
#include "serv/joblock.h"

namespace serv {

const base::Error ErrJobLocked("job is running in another process");

std::string lockPath(const std::string& prefix) { return prefix + ".lock"; }

base::Result<base::FileLock> lockJob(const std::string& prefix) {
  auto lock = base::FileLock::tryAcquire(lockPath(prefix));
  if (!lock && lock.error().is(base::ErrLocked)) return base::fail(ErrJobLocked);
  return lock;
}

}  // namespace serv
