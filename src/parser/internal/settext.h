#pragma once

#include <string>
#include <string_view>

namespace parser {

/// Replaces the content of `s`. Clear and append take the string's short
/// path when the text fits its storage, which assign does not; readers reuse
/// their strings segment after segment, so this is the common case.
inline void setText(std::string& s, std::string_view text) {
  s.clear();
  s.append(text.data(), text.size());
}

}  // namespace parser
