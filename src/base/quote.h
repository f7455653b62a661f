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

/// The same quoting with another quote character (the character itself is
/// escaped, a double quote then is not), and with every character beyond
/// ASCII escaped when `asciiOnly` is set.
std::string quoted(std::string_view text, char quote, bool asciiOnly);

/// Whether a character is shown as it is when quoted: graphic characters and
/// the ASCII blank, not the invisible separators and format characters.
bool printableRune(char32_t cp);

}  // namespace base
