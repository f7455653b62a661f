/*
 * Binds connection and statement; the connection is marked secret, so the list line shows the SQL
 * alone.
 */
#include <fmt/format.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> ODBCExec::fields() { return withHeader({{"Conn", &Conn, true}, {"SQL", &SQL}}); }

std::string ODBCExec::String() const { return SQL; }

base::Error ODBCExec::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
