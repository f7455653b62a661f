/*
 * Binds connection and SQL, marking the connection secret and keeping it out of the list line.
 */
#include <fmt/format.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> ODBCHas::fields() { return withHeader({{"Conn", &Conn, true}, {"SQL", &SQL}}); }

std::string ODBCHas::String() const { return SQL; }

base::Error ODBCHas::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
