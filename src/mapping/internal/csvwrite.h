#pragma once

#include <string>
#include <string_view>

namespace mapping::internal {

/// Appends one delimited-text field, in double quotes when it holds the
/// separator, a double quote, CR or LF, begins with white space, or is
/// exactly a backslash and a period; inner double quotes are doubled.
void appendField(std::string& out, std::string_view field, std::string_view sep);

}  // namespace mapping::internal
