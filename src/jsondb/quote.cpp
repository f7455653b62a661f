/*
 * Turns text into a double-quoted, escaped form for display. The input is walked one code point at
 * a time: quotes and backslashes get a backslash, printable characters are copied unchanged, and
 * the rest go through appendEscaped. Bytes that do not decode as UTF-8 are escaped singly, so
 * badly encoded input still gives a result.
 */
#include "jsondb/internal/quote.h"

#include <fmt/format.h>

#include <cstdint>

#include "base/utf8.h"

namespace jsondb::internal {
namespace {

// Characters outside ASCII that are shown escaped: C1 controls, invisible
// format characters, line and paragraph separators, private use and
// non-characters. Other code points print as they are.
bool printable(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r < 0xA0 || r == 0xAD) return false;
  if ((r >= 0x200B && r <= 0x200F) || (r >= 0x2028 && r <= 0x202E) || (r >= 0x2060 && r <= 0x206F))
    return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  if (r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) return false;
  // The last two code points of each plane are non-characters; the mask ignores the plane, so
  // U+1FFFE is caught as well as U+FFFF.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  return r < 0xF0000;
}

void appendEscaped(std::string& out, char32_t r) {
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
  }
  if (r < 0x20 || r == 0x7F) {
    out += fmt::format("\\x{:02x}", static_cast<uint32_t>(r));
  } else if (r < 0x10000) {
    out += fmt::format("\\u{:04x}", static_cast<uint32_t>(r));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<uint32_t>(r));
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    char32_t r;
    size_t len = base::decodeUtf8(s, r);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[0]));
      s.remove_prefix(1);
      continue;
    }
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (printable(r)) {
      out.append(s.substr(0, len));
    } else {
      appendEscaped(out, r);
    }
    s.remove_prefix(len);
  }
  out.push_back('"');
  return out;
}

}  // namespace jsondb::internal
