#pragma once

#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "fsglob/glob.h"
#include "tasks/fileop.h"

namespace tasks {

/// Tells the file walk that the polling step found a file; never leaves the file tasks.
extern const base::Error haveFiles;

/// The work done on one file of a walk; an error ends the walk.
using FileStep = std::function<base::Error(const std::string& path)>;

/// "Path does not exist: <dir>" when `dir` is missing; other failures to
/// examine it are left for the walk to meet.
[[nodiscard]] base::Error checkSourceDir(const std::string& dir);

/// True when `path` is a regular file whose first read of at most 1024 bytes
/// holds `text`.
bool checkContains(const std::string& path, const std::string& text);

/// Writes the job-log row of a match that a task passes over: ("WARNING",
/// path, "not a regular file: <what it is>").
void logPassedOver(serv::Job& job, const fsglob::Entry& entry);

/// Runs `step` on the regular files of `op.Dir` that match `op.FilePattern`,
/// in name order, honouring IfContains, Limit and the one-file rule of a
/// sequential move; `op.count` counts the files handled. Links and special
/// files get a warning row, folders are passed over silently.
[[nodiscard]] base::Error fileList(const base::Context& ctx, FileOp& op, serv::Job& job,
                                   const FileStep& step);

/// The presence check: no error with a "file" row for the first matching
/// file, serv::ErrJobRestart when there is none.
[[nodiscard]] base::Error hasFiles(const base::Context& ctx, FileOp& op, serv::Job& job);

}  // namespace tasks
