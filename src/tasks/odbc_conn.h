#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "odbc/odbc.h"

namespace tasks {

/// Connects with the connection string `conn` and closes again, so that a
/// dialog can check it; the connection error or none.
[[nodiscard]] base::Error TryODBCConn(const std::string& conn);

/// The statement text an ODBC task sends for `sql`: each line break (CR LF,
/// or a lone CR) becomes a line feed, so that a "--" comment still ends
/// where its line does.
std::string odbcStatement(std::string_view sql);

/// Prepares the statement of `sql` on a connection made with `conn` and hands
/// it to `run`; statement and connection close on every way out, and a
/// broken connection is tried again on a new one.
[[nodiscard]] base::Error withODBCStatement(const std::string& conn, std::string_view sql,
                                            const std::function<base::Error(odbc::Stmt&)>& run);

}  // namespace tasks
