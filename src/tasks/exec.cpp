/*
 * Runs one program through platform::runProcess, logging the command before the start and a
 * summary of any output afterwards. programOutcome turns the exit code into the task's result.
 */
#include "tasks/exec.h"

#include <fmt/format.h>

#include "platform/process.h"
#include "serv/job.h"
#include "tasks/progtask.h"

namespace tasks {

std::vector<serv::Field> Exec::fields() { return withHeader({{"Cmd", &Cmd}, {"Params", &Params}}); }

std::string Exec::String() const { return fmt::format("{} {}", Cmd, Params); }

base::Error Exec::Run(const base::Context& ctx, serv::Job& job) {
  // The whole parameter text is one argument, even when it is empty.
  platform::Command cmd{Cmd, {Params}, "", kOutputShown};
  job.Log(Name, Cmd, Params);
  auto result = platform::runProcess(ctx, cmd);
  if (!result) return result.error();
  // Logged before the exit code is judged, so a failing program's output is kept too.
  if (!result->output.empty()) job.Log("exec result", outputSummary(result->output), "");
  return programOutcome(ctx, result->exitCode);
}

}  // namespace tasks
