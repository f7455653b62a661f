/*
 * Opens ODBC connections for the tasks, either just to check a connection string or to run a
 * caller's function on a prepared statement. The line breaks of the SQL are converted before
 * connecting, so a second try prepares the same text.
 */
#include "tasks/odbc_conn.h"

namespace tasks {

base::Error TryODBCConn(const std::string& conn) {
  auto c = odbc::Open(conn);
  if (!c) return c.error();
  return (*c)->Close();
}

std::string odbcStatement(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '\r') {
      out += sql[i];
      continue;
    }
    out += '\n';
    // Skips the LF of a pair, so "a\r\nb" gives one line feed, not two.
    if (i + 1 < sql.size() && sql[i + 1] == '\n') ++i;
  }
  return out;
}

base::Error withODBCStatement(const std::string& conn, std::string_view sql,
                              const std::function<base::Error(odbc::Stmt&)>& run) {
  const std::string statement = odbcStatement(sql);
  return odbc::withConn(conn, [&](odbc::Conn& c) {
    auto st = c.Prepare(statement);
    if (!st) return st.error();
    base::Error err = run(**st);
    base::ignoreError((*st)->Close(), "the run's outcome stands; a statement that ran stays done");
    return err;
  });
}

}  // namespace tasks
