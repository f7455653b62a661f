/*
 * Binds the transfer settings to their job file names, with the password alone marked secret. The
 * list line shows host, folders and pattern and leaves out the user, the password and the
 * direction.
 */
#include <fmt/format.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> FTPOp::fields() {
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

base::Error FTPOp::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
