/*
 * Binds the map file, input, output and warning switch; the list line shows only the map file and
 * input.
 */
#include <fmt/format.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> Tarquil1::fields() { return withHeader({{"MapFile", &MapFile}, {"Input", &Input}, {"Output", &Output}, {"StopOnWarnings", &StopOnWarnings}}); }

std::string Tarquil1::String() const {
  return fmt::format("{} {}", MapFile, Input);
}

base::Error Tarquil1::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
