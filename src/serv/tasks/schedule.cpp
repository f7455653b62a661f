/*
 * Binds the Cron list and shows it comma-separated; a list never filled and an empty one both give
 * empty text.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> Schedule::fields() { return withHeader({{"Cron", &Cron}}); }

std::string Schedule::String() const {
  return fmt::format("{}", fmt::join(Cron.value_or(std::vector<std::string>{}), ", "));
}

base::Error Schedule::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
