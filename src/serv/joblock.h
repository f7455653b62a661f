#pragma once

#include <string>

#include "base/error.h"
#include "base/fd.h"

namespace serv {

/// The error of a job that another process runs now.
extern const base::Error ErrJobLocked;

/// Keeps a job to one process at a time, also across the programs that share
/// a job folder and across hosts that share its storage: an advisory lock on
/// the file `<prefix>.lock` beside the job file, held while the job runs and
/// released by the kernel when the process ends, however it ends. The lock
/// is not on the job file itself, which a save replaces by a new file.
class JobLock {
 public:
  /// Takes the lock of the job with the given prefix without waiting;
  /// ErrJobLocked when another holder has it.
  [[nodiscard]] static base::Result<JobLock> acquire(const std::string& prefix);
  /// Gives the lock up before the holder goes.
  void release() { fd_.reset(); }

 private:
  explicit JobLock(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_;
};

/// The lock file of the job with the given prefix.
std::string lockPath(const std::string& prefix);

}  // namespace serv
