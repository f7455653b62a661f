#include "tasks/odbc_exec.h"

#include <fmt/format.h>

#include "serv/job.h"
#include "serv/registry.h"

namespace tasks {

std::vector<serv::Field> ODBCExec::fields() {
  return withHeader({{"Conn", &Conn, true}, {"SQL", &SQL}});
}

std::string ODBCExec::String() const { return SQL; }

base::Error ODBCExec::Run(const base::Context&, serv::Job&) { return serv::taskNotBuilt(Name); }

}  // namespace tasks
