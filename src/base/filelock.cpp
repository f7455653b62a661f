#include "base/filelock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>

namespace base {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);

// Closed on exec, so that a program started meanwhile cannot keep the lock
// after this process ends.
Result<UniqueFd> openLockFile(const std::string& path) {
  constexpr int flags = O_CREAT | O_NOCTTY | O_CLOEXEC;
  UniqueFd fd(::open(path.c_str(), O_RDWR | flags, 0666));
  // A lock file made by another account may be read-only for this one; a
  // lock on a read-only descriptor still holds on local file systems.
  if (!fd && (errno == EACCES || errno == EROFS)) fd.reset(::open(path.c_str(), O_RDONLY | flags));
  if (!fd) return fail(pathError("open", path, errno));
  return fd;
}

// Tries the lock once: true when taken, false when another holder has it.
Result<bool> tryFlock(const UniqueFd& fd, const std::string& path) {
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return fail(pathError("lock", path, errno));
  }
  return true;
}

}  // namespace

const Error ErrLocked("file is locked by another holder");

Result<FileLock> FileLock::tryAcquire(const std::string& path) {
  auto fd = openLockFile(path);
  if (!fd) return fail(fd.error());
  auto taken = tryFlock(*fd, path);
  if (!taken) return fail(taken.error());
  if (!*taken) return fail(ErrLocked);
  return FileLock(std::move(*fd));
}

// Polls rather than blocking in flock, so that a stop ends the wait.
Result<FileLock> FileLock::acquire(const Context& ctx, const std::string& path) {
  auto fd = openLockFile(path);
  if (!fd) return fail(fd.error());
  for (;;) {
    auto taken = tryFlock(*fd, path);
    if (!taken) return fail(taken.error());
    if (*taken) return FileLock(std::move(*fd));
    if (!ctx.sleepFor(kPoll)) return fail(ctx.err());
  }
}

}  // namespace base
