/*
 * Turns arbitrary bytes into a quoted text. The input is walked one decoded UTF-8 character at a
 * time, and each is copied, given a backslash or written as an escape, with the test for printable
 * characters choosing between copy and escape. Bytes that do not decode are escaped singly, so the
 * walk advances on any input.
 */
#include "base/quote.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace base {
// The invisible separators, format characters, private-use and
// non-characters are escaped so that a quoted text shows exactly what it holds.
bool printableRune(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  if (cp < 0xA0 || cp == 0xA0 || cp == 0xAD) return false;
  if ((cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
      (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF)
    return false;
  if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return false;
  // The mask drops the lowest bit and the plane number, so one test finds the last two code points
  // of each plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFFF9 && cp <= 0xFFFB)) return false;
  return true;
}

std::string quoted(std::string_view text) { return quoted(text, '"', false); }

std::string quoted(std::string_view text, char quote, bool asciiOnly) {
  std::string out(1, quote);
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    size_t len = decodeUtf8(text.substr(pos), cp);
    if (len == 0) {
      // Not valid UTF-8: the byte is shown as a hex escape.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
      ++pos;
      continue;
    }
    if (cp == static_cast<unsigned char>(quote) || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
      pos += len;
      continue;
    }
    switch (cp) {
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
        if (printableRune(cp) && (!asciiOnly || cp < 0x80)) {
          out.append(text, pos, len);
        } else if (cp < 0x80) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
        } else if (cp < 0x10000) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        } else {
          out += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
        }
    }
    pos += len;
  }
  out += quote;
  return out;
}

}  // namespace base
