#include "tasks/fileop.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "fsglob/path.h"
#include "platform/dirwatch.h"
#include "serv/job.h"
#include "tasks/fileop_copy.h"
#include "tasks/fileop_walk.h"
#include "tasks/fileop_watch.h"

namespace tasks {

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

std::string FileOp::String() const {
  return fmt::format("{}: {} [{}] {}", fopName(Action), Dir, FilePattern, DestDir);
}

base::Error FileOp::Run(const base::Context& ctx, serv::Job& job) {
  count = 0;
  auto destFor = [&](const std::string& path) { return fsglob::Join(DestDir, fsglob::Base(path)); };
  switch (Action) {
    case OpCopy:
      return fileList(ctx, *this, [&](const std::string& path) {
        std::string dest = destFor(path);
        job.Log("copy", path, dest);
        return copyFile(path, dest);
      });
    case OpMove:
    case OpMoveSequential:
      return fileList(ctx, *this, [&](const std::string& path) {
        std::string dest = destFor(path);
        job.Log("move", path, dest);
        return moveFile(path, dest);
      });
    case OpDelete:
      return fileList(ctx, *this, [&](const std::string& path) {
        job.Log("delete", path, "");
        if (::remove(path.c_str()) != 0) return base::pathError("remove", path, errno);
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
