/*
 * Runs the task's statement through withODBCStatement and logs the affected row count, which the
 * lambda hands out through a captured local. A failure at any step returns before the row is
 * logged.
 */
#include "tasks/odbc_exec.h"

#include <fmt/format.h>

#include "serv/job.h"
#include "tasks/odbc_conn.h"

namespace tasks {

std::vector<serv::Field> ODBCExec::fields() {
  return withHeader({{"Conn", &Conn, true}, {"SQL", &SQL}});
}

std::string ODBCExec::String() const { return SQL; }

base::Error ODBCExec::Run(const base::Context& ctx, serv::Job& job) {
  std::int64_t rows = 0;
  base::Error err = withODBCStatement(Conn, SQL, [&](odbc::Stmt& st) {
    auto res = st.Exec(ctx, {});
    if (!res) return res.error();
    // Assigned, not added up, so a second try counts once.
    rows = res->RowsAffected();
    return base::Error();
  });
  if (err) return err;
  job.Log("odbc_exec", fmt::format("Rows affected {}", rows), "");
  return {};
}

}  // namespace tasks
