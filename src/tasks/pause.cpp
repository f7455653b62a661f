/*
 * Sleeps on the context, so that a stop ends the wait with serv::Canceled; zero or negative
 * seconds return at once.
 */
#include "tasks/pause.h"

#include <fmt/format.h>

#include <chrono>

#include "serv/job.h"

namespace tasks {

std::vector<serv::Field> Pause::fields() { return withHeader({{"Seconds", &Seconds}}); }

std::string Pause::String() const { return fmt::format("{} sec.", Seconds); }

base::Error Pause::Run(const base::Context& ctx, serv::Job&) {
  if (Seconds <= 0) return {};
  return ctx.sleepFor(std::chrono::seconds(Seconds)) ? base::Error() : serv::Canceled;
}

}  // namespace tasks
