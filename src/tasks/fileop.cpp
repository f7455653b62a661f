#include "tasks/fileop.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "fsglob/path.h"
#include "platform/dirwatch.h"
#include "serv/job.h"
#include "tasks/fileop_copy.h"
#include "tasks/fileop_walk.h"
#include "tasks/fileop_watch.h"
#include "tasks/outputrows.h"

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

// Copies and moves never replace a file in the destination: a taken name
// gets a number and a row. Copies are named and moved sources removed a
// group at a time, once the copies are on disk; everything is on disk when
// the task ends, also when a file failed or the job was stopped.
static base::Error transfer(const base::Context& ctx, FileOp& op, serv::Job& job,
                            std::string_view row,
                            base::Error (FileTransfer::*how)(const std::string&,
                                                             const std::string&)) {
  FileTransfer files(nameTakenRows(job));
  base::Error err = fileList(ctx, op, job, [&](const std::string& path) {
    std::string dest = fsglob::join(op.DestDir, fsglob::base(path));
    job.Log(row, path, dest);
    return (files.*how)(path, dest);
  });
  base::Error committed = files.commit();
  return err ? err : committed;
}

base::Error FileOp::Run(const base::Context& ctx, serv::Job& job) {
  count = 0;
  switch (Action) {
    case OpCopy:
      return transfer(ctx, *this, job, "copy", &FileTransfer::copy);
    case OpMove:
    case OpMoveSequential:
      return transfer(ctx, *this, job, "move", &FileTransfer::move);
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
    default:
      throw std::logic_error("unexpected file operation");
  }
}

}  // namespace tasks
