/*
 * Carries out the file operations of a job, chosen by the number in Action. Run sends copies and
 * moves through transfer, and deletes straight to fileList, which picks the files and calls back
 * for each one. Polling and watching only report whether files are present. The record itself is
 * passed along, so the walk reads its filters and updates its count.
 */
#include "tasks/fileop.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "base/staging.h"
#include "fsglob/path.h"
#include "platform/dirwatch.h"
#include "serv/job.h"
#include "tasks/fileop_copy.h"
#include "tasks/fileop_walk.h"
#include "tasks/fileop_watch.h"

namespace tasks {

// The position in the table is the operation's number, so the order must follow Op: 3 gives "move
// sequential". Numbers outside 0 to 5 give an empty name, which validate relies on to refuse them.
std::string_view fopName(std::int64_t op) {
  static constexpr std::string_view names[] = {"copy",    "delete", "move", "move sequential",
                                               "polling", "watch"};
  if (op < 0 || op >= static_cast<std::int64_t>(std::size(names))) return {};
  return names[op];
}

std::vector<serv::Field> FileOp::fields() {
  return withHeader({{"Dir", &Dir},
                     {"FilePattern", &FilePattern},
                     {"DestDir", &DestDir},
                     {"IfContains", &IfContains},
                     {"Limit", &Limit},
                     {"Action", &Action}});
}

base::Error FileOp::validate() const {
  if (!fopName(Action).empty()) return {};
  return base::Error(fmt::format("fileop: Action {} is not a file operation", Action));
}

std::string FileOp::String() const {
  return fmt::format("{}: {} [{}] {}", fopName(Action), Dir, FilePattern, DestDir);
}

// Copies and moves write into the destination's staging folder; what a
// killed process left there goes when the task starts, and the folder itself
// when the task ends with nothing left in it.
static base::Error transfer(const base::Context& ctx, FileOp& op, serv::Job& job,
                            std::string_view row,
                            base::Error (*how)(const std::string&, const std::string&)) {
  base::StagingTidy tidy(op.DestDir);
  return fileList(ctx, op, job, [&](const std::string& path) {
    std::string dest = fsglob::Join(op.DestDir, fsglob::Base(path));
    // The row is written before the work, so a file that fails still appears in the log.
    job.Log(row, path, dest);
    return how(path, dest);
  });
}

base::Error FileOp::Run(const base::Context& ctx, serv::Job& job) {
  // The record can run again, and a count left from the last run would make the walk reach Limit
  // too early.
  count = 0;
  switch (Action) {
    case OpCopy:
      return transfer(ctx, *this, job, "copy", copyFile);
    case OpMove:
    // Both moves do the same work on a file; fileList reads Action and stops the sequential one
    // after its first file.
    case OpMoveSequential:
      return transfer(ctx, *this, job, "move", moveFile);
    case OpDelete:
      return fileList(ctx, *this, job, [&](const std::string& path) {
        job.Log("delete", path, "");
        if (::unlink(path.c_str()) != 0) return base::pathError("remove", path, errno);
        return base::Error();
      });
    case OpPolling:
      return hasFiles(ctx, *this, job);
    case OpWatch:
      return watchFiles(ctx, *this, job, platform::newDirWatcher, kWatchTick);
    // Not reached once validate has accepted the record.
    default:
      throw std::logic_error("unexpected file operation");
  }
}

}  // namespace tasks
