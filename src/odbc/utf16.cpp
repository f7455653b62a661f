/*
 * Converts text between UTF-8 and UTF-16, putting U+FFFD in place of malformed input instead of
 * failing.
 */
#include "odbc/internal/utf16.h"

#include "base/utf8.h"

namespace odbc {

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  while (!s.empty()) {
    char32_t rune = 0;
    size_t len = base::decodeUtf8(s, rune);
    if (len == 0) {
      rune = U'\uFFFD';
      // Skipping a single byte keeps the loop moving and lets decoding resume at the very next
      // one.
      len = 1;
    }
    s.remove_prefix(len);
    if (rune < 0x10000) {
      out += static_cast<char16_t>(rune);
    } else {
      // U+1F600 leaves 0xF600 here, which gives the pair 0xD83D, 0xDE00.
      rune -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (rune >> 10));
      out += static_cast<char16_t>(0xDC00 + (rune & 0x3FF));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  // A zero unit ends the text even when the view is longer.
  for (size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = U'\uFFFD';
    }
    base::appendUtf8(out, u);
  }
  return out;
}

}  // namespace odbc
