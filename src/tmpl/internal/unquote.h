#pragma once

#include <string>
#include <string_view>

namespace tmpl::internal {

/// Decodes a string literal ("..." with escapes, or `...` raw, whose
/// carriage returns are dropped) into `out`; false on a malformed literal.
[[nodiscard]] bool unquote(std::string_view lit, std::string& out);

/// Decodes a character literal ('a', '\n', '\u00e9') as the lexer gives it;
/// returns the error message ("invalid syntax" for a bad escape), empty on
/// success.
std::string unquoteChar(std::string_view lit, char32_t& rune);

}  // namespace tmpl::internal
