/*
 * Lists the matches of a folder once, filters them by kind and content and hands them one by one
 * to a step. An error from the step ends the walk and is returned unchanged. The presence check is
 * the same walk with a step that logs the path and returns haveFiles, so it stops at the first
 * match.
 */
#include "tasks/fileop_walk.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/regularfile.h"
#include "fsglob/path.h"
#include "serv/job.h"

namespace tasks {

const base::Error haveFiles("have files");

base::Error checkSourceDir(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) {
    return base::Error("Path does not exist: " + dir);
  }
  return {};
}

bool checkContains(const std::string& path, const std::string& text) {
  auto fd = base::openRegular(path, base::Links::Refuse);
  if (!fd) return false;
  char buf[1024];
  // There is one read, so a 5-byte text starting at offset 1020 is not found: its last byte lies
  // outside the buffer.
  ssize_t n = ::read(fd->get(), buf, sizeof buf);
  if (n < 0) return false;
  return std::string_view(buf, static_cast<size_t>(n)).find(text) != std::string_view::npos;
}

void logPassedOver(serv::Job& job, const fsglob::Entry& entry) {
  job.Log("WARNING", entry.path,
          fmt::format("not a regular file: {}", fsglob::kindName(entry.kind)));
}

base::Error fileList(const base::Context& ctx, FileOp& op, serv::Job& job, const FileStep& step) {
  if (base::Error e = checkSourceDir(op.Dir)) return e;
  auto entries = fsglob::globFiles(fsglob::join(op.Dir, op.FilePattern));
  if (!entries) return entries.error();
  for (const fsglob::Entry& entry : *entries) {
    if (ctx.canceled()) return serv::Canceled;
    if (entry.kind != fsglob::Kind::File) {
      logPassedOver(job, entry);
      continue;
    }
    const std::string& path = entry.path;
    if (!op.IfContains.empty() && !checkContains(path, op.IfContains)) continue;
    if (base::Error e = step(path)) return e;
    // Reached only when the step succeeded. The count is not reset here: with Limit 3 and a count
    // of 2 on entry, one more file ends the walk.
    ++op.count;
    if (op.Action == OpMoveSequential) break;
    // A negative limit stops after the first file too.
    if (op.Limit != 0 && op.count >= op.Limit) break;
  }
  return {};
}

base::Error hasFiles(const base::Context& ctx, FileOp& op, serv::Job& job) {
  base::Error err = fileList(ctx, op, job, [&](const std::string& path) {
    job.Log("file", path, "");
    return haveFiles;
  });
  if (err.is(haveFiles)) return {};
  // The step never succeeds, so no error means that no file reached it.
  if (!err) return serv::ErrJobRestart;
  return err;
}

}  // namespace tasks
