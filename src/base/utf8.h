#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

/// The UTF-8 byte-order mark that tools on some systems write at the start
/// of a text file. Readers of X12, CSV and XML input skip one at the very
/// start; nothing this system writes carries one.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// Decodes the UTF-8 sequence at the start of `s` into `rune`; returns its
/// length, or 0 when the bytes there are not valid UTF-8 (cut-short
/// sequences, overlong forms and surrogates included).
inline size_t decodeUtf8(std::string_view s, char32_t& rune) {
  if (s.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  size_t len;
  char32_t min;
  if (lead < 0x80) {
    rune = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2, min = 0x80, rune = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, min = 0x800, rune = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, rune = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return len;
}

/// Appends the UTF-8 form of a code point (U+FFFD for one that is not valid).
inline void appendUtf8(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

/// Whether `r` is white space by Unicode's rules (blank, tab, line ends,
/// U+0085, U+00A0 and the space separators).
inline bool isSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

/// `s` without the Unicode white space at its start and end.
inline std::string_view trimSpace(std::string_view s) {
  char32_t rune = 0;
  while (!s.empty()) {
    size_t n = decodeUtf8(s, rune);
    if (n == 0 || !isSpaceRune(rune)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;  // back to the start of the last character
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    size_t n = decodeUtf8(s.substr(start), rune);
    if (n != s.size() - start || !isSpaceRune(rune)) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace base
