#include "tasks/tarquil_lite.h"

#include <fmt/format.h>

#include "mapping/map.h"
#include "mapping/run.h"
#include "serv/job.h"

namespace tasks {

std::vector<serv::Field> TarquilLite::fields() {
  return withHeader({{"MapFile", &MapFile}, {"Input", &Input}, {"Output", &Output}});
}

std::string TarquilLite::String() const { return fmt::format("{} {}", MapFile, Input); }

base::Error TarquilLite::Run(const base::Context& ctx, serv::Job& job) {
  job.Log("tarquil_lite", Input, Output);
  auto m = mapping::LoadFile(MapFile);
  if (!m) return m.error();
  if (base::Error e = m->CheckUniqueIDs()) return e;
  mapping::RunResult result = mapping::Run(ctx, *m, Input, Output);
  for (const std::string& notice : result.Notices) job.Log("WARNING", MapFile, notice);
  if (!result.Err) return {};
  // A stop is no failed translation: its warnings are not the operator's concern.
  if (base::isCancelled(result.Err)) return result.Err;
  for (const std::string& warning : result.Warnings) job.Log(warning, "", "");
  return result.Err;
}

}  // namespace tasks
