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

/// Equality of two short texts, compared in place: a library call would cost
/// more than the comparison itself.
inline bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace parser
