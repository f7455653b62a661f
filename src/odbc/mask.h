#pragma once

#include <string>
#include <string_view>

namespace odbc {

/// `text` with the value of every PWD= and Password= setting (keys in any
/// case, values up to ";" or the end of the line, or a whole {braced} value)
/// replaced by "***", for texts that may echo a connection string.
std::string maskSecrets(std::string_view text);

}  // namespace odbc
