/*
 * Asks a query for its first row: a row is logged and the task succeeds, no row gives
 * ErrJobRestart, and an ODBC failure is returned unchanged.
 */
#include "tasks/odbc_has.h"

#include "serv/job.h"
#include "tasks/odbc_conn.h"

namespace tasks {

std::vector<serv::Field> ODBCHas::fields() {
  return withHeader({{"Conn", &Conn, true}, {"SQL", &SQL}});
}

std::string ODBCHas::String() const { return SQL; }

base::Error ODBCHas::Run(const base::Context& ctx, serv::Job& job) {
  bool found = false;
  base::Error err = withODBCStatement(Conn, SQL, [&](odbc::Stmt& st) {
    // One row answers the question: the driver need not read the others.
    if (auto maxErr = st.setMaxRows(1)) return maxErr;
    auto rows = st.Query(ctx, {});
    if (!rows) return rows.error();
    std::vector<odbc::Value> values;
    auto next = (*rows)->Next(values);
    if (!next) return next.error();
    // Set last, so an attempt that fails and is repeated on a new connection leaves it false.
    found = *next;
    return base::Error();
  });
  if (err) return err;
  if (!found) return serv::ErrJobRestart;
  job.Log("odbc_has", "Found rows to process", "");
  return {};
}

}  // namespace tasks
