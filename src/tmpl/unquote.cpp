/*
 * Decodes quoted literals into UTF-8 text or a single code point. Both entry points rely on
 * `nextChar`, which takes one character or escape off the front of a view, so `unquote` can loop
 * until the body is empty and `unquoteChar` can check what is left. Back-quoted text has no
 * escapes and bypasses it. After a failure the output may hold the part decoded so far.
 */
#include "tmpl/internal/unquote.h"

#include "base/utf8.h"

namespace tmpl::internal {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one character or escape of a literal quoted by `quote` at the
// start of `s`. `raw` is set for \x and octal escapes, which stand for a
// byte rather than a code point.
bool nextChar(std::string_view& s, char quote, char32_t& r, bool& raw) {
  raw = false;
  if (s.empty()) return false;
  char c = s[0];
  // A bare quote cannot stand for itself, which also makes the empty character literal '' fail
  // here.
  if (c == quote && (quote == '\'' || quote == '"')) return false;
  if (c != '\\') {
    size_t n = base::decodeUtf8(s, r);
    if (n == 0) {  // a byte that is not UTF-8 reads as U+FFFD
      r = 0xFFFD;
      n = 1;
    }
    s.remove_prefix(n);
    return true;
  }
  if (s.size() < 2) return false;
  char e = s[1];
  // The view now starts after the escape letter, so the numeric cases below count only the digits
  // still to come.
  s.remove_prefix(2);
  switch (e) {
    case 'a':
      r = '\a';
      return true;
    case 'b':
      r = '\b';
      return true;
    case 'f':
      r = '\f';
      return true;
    case 'n':
      r = '\n';
      return true;
    case 'r':
      r = '\r';
      return true;
    case 't':
      r = '\t';
      return true;
    case 'v':
      r = '\v';
      return true;
    case '\\':
      r = '\\';
      return true;
    case '\'':
    case '"':
      // Only the quote that delimits the literal may be escaped: \' fails inside double quotes and
      // \" inside single quotes.
      if (e != quote) return false;
      r = static_cast<char32_t>(e);
      return true;
    case 'x':
    case 'u':
    case 'U': {
      size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (s.size() < n) return false;
      // Eight hexadecimal digits just fit the 32 bits, so the value cannot wrap before the range
      // check below.
      char32_t v = 0;
      for (size_t i = 0; i < n; ++i) {
        int h = hexValue(s[i]);
        if (h < 0) return false;
        v = v * 16 + static_cast<char32_t>(h);
      }
      s.remove_prefix(n);
      if (e == 'x') {
        raw = true;
      } else if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        return false;
      }
      r = v;
      return true;
    }
    default:
      // `e` is already the first of exactly three octal digits, hence two more are needed: \101
      // runs 1, 8, 65 and gives 'A'.
      if (e < '0' || e > '7' || s.size() < 2) return false;
      char32_t v = static_cast<char32_t>(e - '0');
      for (int i = 0; i < 2; ++i) {
        if (s[i] < '0' || s[i] > '7') return false;
        v = v * 8 + static_cast<char32_t>(s[i] - '0');
      }
      // Three octal digits reach 511, so \400 (256) is refused because it does not fit a byte.
      if (v > 255) return false;
      s.remove_prefix(2);
      r = v;
      raw = true;
      return true;
  }
}

}  // namespace

bool unquote(std::string_view lit, std::string& out) {
  out.clear();
  // The length test comes first because front() and back() need a non-empty view, and a lone quote
  // must not count as both ends.
  if (lit.size() < 2 || lit.front() != lit.back()) return false;
  char quote = lit.front();
  std::string_view body = lit.substr(1, lit.size() - 2);
  if (quote == '`') {
    if (body.find('`') != std::string_view::npos) return false;
    for (char c : body) {
      if (c != '\r') out += c;
    }
    return true;
  }
  if (quote != '"') return false;
  while (!body.empty()) {
    // A line break in the source is refused, while the escape \n passes because its first
    // character is the backslash.
    if (body[0] == '\n') return false;
    char32_t r;
    bool raw;
    if (!nextChar(body, quote, r, raw)) return false;
    if (raw) {
      out += static_cast<char>(r);
    } else {
      base::appendUtf8(out, r);
    }
  }
  return true;
}

// Returns an empty string on success and a message otherwise. The first character is dropped
// without a check, so `lit` must be non-empty and start with its quote.
std::string unquoteChar(std::string_view lit, char32_t& rune) {
  std::string_view body = lit.substr(1);
  bool raw;
  if (!nextChar(body, '\'', rune, raw)) return "invalid syntax";
  // Exactly the closing quote must remain: 'ab' leaves "b'" and is malformed.
  if (body != "'") return "malformed character constant: " + std::string(lit);
  return {};
}

}  // namespace tmpl::internal
