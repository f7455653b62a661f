#pragma once

#include <string>
#include <string_view>

namespace platform {

/// `text` in double quotes with a backslash before every backslash and double
/// quote, and control and other unprintable characters written as backslash
/// escapes (\n, \t, \x1b, \u00a0, ...); used for program names in messages
/// and for arguments that a program parses as quoted strings.
std::string quoted(std::string_view text);

}  // namespace platform
