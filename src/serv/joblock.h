#pragma once

#include <string>

#include "base/error.h"
#include "base/filelock.h"

namespace serv {

/// The error of a job that another process runs now.
extern const base::Error ErrJobLocked;

/// Keeps a job to one process at a time, also across the programs that share
/// a job folder: takes the lock on the file `<prefix>.lock` beside the job
/// file without waiting, held while the job runs (base::FileLock). The lock
/// is not on the job file itself, which a save replaces by a new file.
/// ErrJobLocked when another holder has it.
[[nodiscard]] base::Result<base::FileLock> lockJob(const std::string& prefix);

/// The lock file of the job with the given prefix.
std::string lockPath(const std::string& prefix);

}  // namespace serv
