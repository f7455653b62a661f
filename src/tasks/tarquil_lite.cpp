#include "tasks/tarquil_lite.h"

#include <fmt/format.h>

#include "serv/job.h"
#include "serv/registry.h"

namespace tasks {

std::vector<serv::Field> TarquilLite::fields() {
  return withHeader({{"MapFile", &MapFile}, {"Input", &Input}, {"Output", &Output}});
}

std::string TarquilLite::String() const { return fmt::format("{} {}", MapFile, Input); }

base::Error TarquilLite::Run(const base::Context&, serv::Job&) { return serv::taskNotBuilt(Name); }

}  // namespace tasks
