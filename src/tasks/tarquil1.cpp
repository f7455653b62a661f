#include "tasks/tarquil1.h"

#include <fmt/format.h>

#include <utility>

#include "platform/exedir.h"
#include "serv/job.h"
#include "tasks/progtask.h"

namespace tasks {

std::vector<serv::Field> Tarquil1::fields() {
  return withHeader({{"MapFile", &MapFile},
                     {"Input", &Input},
                     {"Output", &Output},
                     {"StopOnWarnings", &StopOnWarnings}});
}

std::string Tarquil1::String() const { return fmt::format("{} {}", MapFile, Input); }

// The translator and its plugins folder are found beside this program's
// executable: it runs there, while this process's own current folder stays
// as it is for the other jobs.
base::Error Tarquil1::Run(const base::Context& ctx, serv::Job& job) {
  platform::Command cmd{
      "tarqrun",
      {MapFile, "Input=" + Input, "Output=" + Output, "PluginDirectory=./plugins"},
      "",
      0};
  if (StopOnWarnings) cmd.args.push_back("StopOnWarnings=true");
  job.Log("tarquil1", Input, Output);
  auto exeDir = platform::executableDir();
  if (!exeDir) return ErrTranslatorFailed;
  cmd.dir = *exeDir;
  return runTranslator(ctx, std::move(cmd));
}

}  // namespace tasks
