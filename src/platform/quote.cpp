#include "platform/quote.h"

#include <fmt/format.h>

namespace platform {
namespace {

// Length and code point of the UTF-8 character at `pos`; {1, -1} for a byte
// that does not start a valid sequence.
std::pair<size_t, long> decodeUtf8(std::string_view s, size_t pos) {
  unsigned char b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {1, b0};
  size_t len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || pos + len > s.size()) return {1, -1};
  long cp = b0 & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    unsigned char b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return {1, -1};
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {1, -1};
  return {len, cp};
}

// Characters shown as they are: graphic characters and the ASCII blank. The
// invisible separators, format characters, private-use and non-characters are
// escaped so that a quoted text shows exactly what it holds.
bool printable(long cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  if (cp < 0xA0 || cp == 0xA0 || cp == 0xAD) return false;
  if ((cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
      (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF)
    return false;
  if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return false;
  if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFFF9 && cp <= 0xFFFB)) return false;
  return true;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    auto [len, cp] = decodeUtf8(text, pos);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (cp >= 0 && printable(cp)) {
          out.append(text, pos, len);
        } else if (cp < 0 || cp < 0x80) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
        } else if (cp < 0x10000) {
          out += fmt::format("\\u{:04x}", cp);
        } else {
          out += fmt::format("\\U{:08x}", cp);
        }
    }
    pos += len;
  }
  out += '"';
  return out;
}

}  // namespace platform
