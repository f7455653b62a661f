#include "vemorungui/odbctest.h"

namespace gui {

// The ODBC layer is not part of this build yet.
base::Error tryODBCConn(const std::string&) {
  return base::Error("ODBC connections are not available in this build");
}

}  // namespace gui
