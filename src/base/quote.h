#pragma once

#include <string>
#include <string_view>

namespace base {

/// `text` in double quotes with a backslash before every backslash and double
/// quote, and control and other unprintable characters written as backslash
/// escapes (\n, \t, \x1b, \u00a0, ...): the one quoting of every message
/// that shows a value as it is, and of arguments that a program parses as
/// quoted strings.
std::string quoted(std::string_view text);

}  // namespace base
