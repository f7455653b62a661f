/*
 * Builds a tarqc command from the task's three paths, logs its start and leaves the rest to
 * runTranslator, so a failure other than a stop comes back as ErrTranslatorFailed. The row is
 * written before the outcome is known.
 */
#include "tasks/tarquil2.h"

#include <fmt/format.h>

#include <utility>

#include "base/quote.h"
#include "serv/job.h"
#include "tasks/progtask.h"

namespace tasks {

std::vector<serv::Field> Tarquil2::fields() {
  return withHeader({{"MapFile", &MapFile}, {"Input", &Input}, {"Output", &Output}});
}

std::string Tarquil2::String() const { return fmt::format("{} {}", MapFile, Input); }

base::Error Tarquil2::Run(const base::Context& ctx, serv::Job& job) {
  platform::Command cmd{"tarqc",
                        {"-map=" + base::quoted(MapFile), "-input=" + base::quoted(Input),
                         "-output=" + base::quoted(Output)},
                        "",
                        0};
  job.Log("tarquil2", Input, Output);
  return runTranslator(ctx, std::move(cmd));
}

}  // namespace tasks
