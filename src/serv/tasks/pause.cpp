/*
 * Holds up the pass for the given seconds; zero or less returns at once, and an interrupted sleep
 * ends the job with Canceled.
 */
#include <fmt/format.h>

#include <chrono>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> Pause::fields() { return withHeader({{"Seconds", &Seconds}}); }

std::string Pause::String() const { return fmt::format("{} sec.", Seconds); }

base::Error Pause::Run(const base::Context& ctx, Job&) {
  if (Seconds <= 0) return {};
  return ctx.sleepFor(std::chrono::seconds(Seconds)) ? base::Error() : Canceled;
}

}  // namespace serv
