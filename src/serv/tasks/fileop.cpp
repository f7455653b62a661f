/*
 * Binds a file operation's stored fields, leaving out the run-time count, and describes it by
 * operation name, which is empty for an unknown Action.
 */
#include <fmt/format.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> FileOp::fields() { return withHeader({{"Dir", &Dir}, {"FilePattern", &FilePattern}, {"DestDir", &DestDir}, {"IfContains", &IfContains}, {"Limit", &Limit}, {"Action", &Action}}); }

std::string FileOp::String() const {
  return fmt::format("{}: {} [{}] {}", fopName(Action), Dir, FilePattern, DestDir);
}

base::Error FileOp::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
