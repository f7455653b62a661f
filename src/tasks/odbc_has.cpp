#include "tasks/odbc_has.h"

#include <fmt/format.h>

#include "serv/job.h"
#include "serv/registry.h"

namespace tasks {

std::vector<serv::Field> ODBCHas::fields() {
  return withHeader({{"Conn", &Conn, true}, {"SQL", &SQL}});
}

std::string ODBCHas::String() const { return SQL; }

base::Error ODBCHas::Run(const base::Context&, serv::Job&) { return serv::taskNotBuilt(Name); }

}  // namespace tasks
