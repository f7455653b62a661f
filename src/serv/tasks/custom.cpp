/*
 * Binds the job file's field names to this record's strings and joins command, input and output
 * into its list line.
 */
#include <fmt/format.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> Custom::fields() { return withHeader({{"Cmd", &Cmd}, {"Input", &Input}, {"Output", &Output}}); }

std::string Custom::String() const {
  return fmt::format("{} {} {}", Cmd, Input, Output);
}

base::Error Custom::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
