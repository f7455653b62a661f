#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/fd.h"

namespace base {

/// The error of a lock that another holder has.
extern const Error ErrLocked;

/// An advisory lock (flock) on a lock file of its own, held until the lock
/// is released or dropped and released by the kernel when the process ends,
/// however it ends. Two holders never share it, whether they are threads of
/// one process or other processes (also on other hosts over shared storage
/// that supports it). Lock a file of its own, never the data file: data
/// files are replaced by rename, which would leave the lock behind.
class FileLock {
 public:
  FileLock() = default;

  /// Takes the lock on `path` (created if missing) without waiting;
  /// ErrLocked when another holder has it. A lock file that cannot be
  /// opened is a failure, never a lock silently not taken.
  [[nodiscard]] static Result<FileLock> tryAcquire(const std::string& path);
  /// Waits for the lock on `path` until `ctx` is canceled (its stop error).
  [[nodiscard]] static Result<FileLock> acquire(const Context& ctx, const std::string& path);

  /// True while the lock is held.
  explicit operator bool() const { return static_cast<bool>(fd_); }
  /// Gives the lock up before the holder goes.
  void release() { fd_.reset(); }

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace base
