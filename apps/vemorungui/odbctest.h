#pragma once

#include <string>

#include "base/error.h"

namespace gui {

/// Connects to an ODBC data source with `connection` and closes again: the
/// connection's error, or none.
[[nodiscard]] base::Error tryODBCConn(const std::string& connection);

}  // namespace gui
