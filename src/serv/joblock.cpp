#include "serv/joblock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace serv {

const base::Error ErrJobLocked("job is running in another process");

std::string lockPath(const std::string& prefix) { return prefix + ".lock"; }

base::Result<JobLock> JobLock::acquire(const std::string& prefix) {
  std::string path = lockPath(prefix);
  // Closed on exec, so that a program a task starts cannot keep the job
  // locked after this process ends.
  constexpr int flags = O_CREAT | O_NOCTTY | O_CLOEXEC;
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | flags, 0666));
  // A lock file made by another account may be read-only for this one; a
  // lock on a read-only descriptor still holds on local file systems.
  if (!fd && (errno == EACCES || errno == EROFS))
    fd.reset(::open(path.c_str(), O_RDONLY | flags, 0666));
  if (!fd) return base::fail(base::pathError("open", path, errno));
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return base::fail(ErrJobLocked);
    return base::fail(base::pathError("lock", path, errno));
  }
  return JobLock(std::move(fd));
}

}  // namespace serv
