#include "tasks/custom.h"

#include <fmt/format.h>

#include "platform/exedir.h"
#include "platform/process.h"
#include "serv/job.h"
#include "tasks/progtask.h"

namespace tasks {

std::vector<serv::Field> Custom::fields() {
  return withHeader({{"Cmd", &Cmd}, {"Input", &Input}, {"Output", &Output}});
}

std::string Custom::String() const { return fmt::format("{} {} {}", Cmd, Input, Output); }

// The converter runs in the folder of this program's executable, so that it
// and the relative paths it is given resolve there; this process's own
// current folder is left alone because other jobs run beside this one.
base::Error Custom::Run(const base::Context& ctx, serv::Job& job) {
  auto exeDir = platform::executableDir();
  if (!exeDir) return exeDir.error();
  platform::Command cmd{Cmd, {"-input", Input, "-output", Output}, *exeDir, kOutputShown};
  job.Log(Name, Cmd, fmt::format("-input {} -output {}", Input, Output));
  auto result = platform::runProcess(ctx, cmd);
  if (!result) return result.error();
  if (!result->output.empty()) {
    std::string shown = outputSummary(result->output);
    job.Log("custom task result", shown, "");
    if (!ctx.canceled() && shown.find("error") != std::string::npos) {
      return base::Error(fmt::format("Failed task {}. Error: {}", Name, shown));
    }
  }
  return programOutcome(ctx, result->exitCode);
}

}  // namespace tasks
