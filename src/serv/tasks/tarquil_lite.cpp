/*
 * Ties three strings to their job file names and describes the task by map file and input, without
 * the output.
 */
#include <fmt/format.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> TarquilLite::fields() {
  return withHeader({{"MapFile", &MapFile}, {"Input", &Input}, {"Output", &Output}});
}

std::string TarquilLite::String() const { return fmt::format("{} {}", MapFile, Input); }

base::Error TarquilLite::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
