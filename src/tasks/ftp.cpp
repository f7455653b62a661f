#include "tasks/ftp.h"

#include <fmt/format.h>

#include "serv/job.h"
#include "serv/registry.h"

namespace tasks {

std::vector<serv::Field> FTPOp::fields() {
  return withHeader({{"Send", &Send},
                     {"Host", &Host},
                     {"Dir", &Dir},
                     {"FilePattern", &FilePattern},
                     {"RemoteDir", &RemoteDir},
                     {"SSL", &SSL},
                     {"SSH", &SSH},
                     {"User", &User},
                     {"Password", &Password, true}});
}

std::string FTPOp::String() const {
  return fmt::format("{} {} [{}] {}", Host, Dir, FilePattern, RemoteDir);
}

base::Error FTPOp::Run(const base::Context&, serv::Job&) { return serv::taskNotBuilt(Name); }

}  // namespace tasks
