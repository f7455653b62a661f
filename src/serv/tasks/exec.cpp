/*
 * Ties the command and its parameters to their job file names and shows both as the list line.
 */
#include <fmt/format.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> Exec::fields() { return withHeader({{"Cmd", &Cmd}, {"Params", &Params}}); }

std::string Exec::String() const {
  return fmt::format("{} {}", Cmd, Params);
}

base::Error Exec::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
