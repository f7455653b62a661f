// Number literals of the template language: Go's integer syntax with base
// prefixes and underscores, floats, and character constants.
#include <cerrno>
#include <cstdlib>

#include "base/quote.h"
#include "tmpl/internal/tree.h"
#include "tmpl/internal/unquote.h"

namespace tmpl::internal {
namespace {

// Whether underscores in a number stand only between digits or after a base
// prefix.
bool underscoreOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      i = 2, saw = '0', hex = p == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    bool digit = (c >= '0' && c <= '9') || (hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'));
    if (digit) {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

// Integer text in Go's syntax with base prefixes (0x, 0o, 0b, and a leading
// 0 for octal); false on bad syntax or overflow of 64 bits.
bool parseUint(std::string_view s, uint64_t& out) {
  if (s.empty() || !underscoreOK(s)) return false;
  int base = 10;
  if (s.size() >= 2 && s[0] == '0') {
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x')
      base = 16, s.remove_prefix(2);
    else if (p == 'o')
      base = 8, s.remove_prefix(2);
    else if (p == 'b')
      base = 2, s.remove_prefix(2);
    else
      base = 8, s.remove_prefix(1);
  }
  uint64_t v = 0;
  bool any = false;
  for (char c : s) {
    if (c == '_') continue;
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
      d = (c | 0x20) - 'a' + 10;
    else
      return false;
    if (d >= base) return false;
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    any = true;
  }
  if (!any && base != 8) return false;
  out = v;
  return true;
}

bool parseInt(std::string_view s, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) neg = s[0] == '-', s.remove_prefix(1);
  uint64_t u;
  if (!parseUint(s, u)) return false;
  if (neg ? u > uint64_t(INT64_MAX) + 1 : u > uint64_t(INT64_MAX)) return false;
  out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  return true;
}

bool parseFloat(std::string_view s, double& out) {
  if (!underscoreOK(s)) return false;
  std::string text;
  for (char c : s) {
    if (c != '_') text += c;
  }
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno != ERANGE;
}

}  // namespace

std::string parseNumber(Node& node, std::string_view s, bool charConst) {
  Node* n = &node;
  n->text = s;
  if (charConst) {
    char32_t r;
    if (!unquoteChar(s, r)) return "malformed character constant: " + std::string(s);
    n->isInt = n->isUint = n->isFloat = true;
    n->i = r, n->u = r, n->f = r;
    return {};
  }
  n->isUint = parseUint(s, n->u);
  n->isInt = parseInt(s, n->i);
  if (n->isInt && n->i == 0) n->isUint = true, n->u = 0;
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] | 0x20) == 'x';
  n->floatForm = s.find_first_of(hex ? "pP" : ".eE") != std::string_view::npos;
  if (n->isInt) {
    n->isFloat = true, n->f = static_cast<double>(n->i);
  } else if (n->isUint) {
    n->isFloat = true, n->f = static_cast<double>(n->u);
  } else if (parseFloat(s, n->f)) {
    if (s.find_first_of(".eEpP") == std::string_view::npos) {
      return "integer overflow: " + base::quoted(s);
    }
    n->isFloat = true;
    if (n->f >= -9.2e18 && n->f <= 9.2e18 &&
        static_cast<double>(static_cast<int64_t>(n->f)) == n->f) {
      n->isInt = true, n->i = static_cast<int64_t>(n->f);
    }
    if (n->f >= 0 && n->f <= 1.8e19 && static_cast<double>(static_cast<uint64_t>(n->f)) == n->f) {
      n->isUint = true, n->u = static_cast<uint64_t>(n->f);
    }
  }
  if (!n->isInt && !n->isUint && !n->isFloat) {
    return "illegal number syntax: " + base::quoted(s);
  }
  return {};
}

}  // namespace tmpl::internal
