/*
 * Binds the map file, input and output to their job file names; the list line leaves out the
 * output.
 */
#include <fmt/format.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> Tarquil2::fields() { return withHeader({{"MapFile", &MapFile}, {"Input", &Input}, {"Output", &Output}}); }

std::string Tarquil2::String() const {
  return fmt::format("{} {}", MapFile, Input);
}

base::Error Tarquil2::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
