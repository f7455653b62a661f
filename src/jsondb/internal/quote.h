#pragma once

#include <string>
#include <string_view>

namespace jsondb::internal {

/// `s` in double quotes with backslash escapes for quotes, backslashes,
/// control and other non-printing characters and bytes that are not UTF-8.
std::string quote(std::string_view s);

}  // namespace jsondb::internal
