#pragma once

#include <string>
#include <string_view>

namespace tmpl::internal {

/// Decodes a Go string literal ("..." with escapes, or `...` raw, whose
/// carriage returns are dropped) into `out`; false on a malformed literal.
[[nodiscard]] bool unquote(std::string_view lit, std::string& out);

/// Decodes a Go character literal ('a', '\n', '\u00e9'); false when malformed.
[[nodiscard]] bool unquoteChar(std::string_view lit, char32_t& rune);

}  // namespace tmpl::internal
