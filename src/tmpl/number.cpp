// Number literals of the template language: integers with base prefixes and
// underscores, floats in decimal and hexadecimal form, imaginary and complex
// numbers, and character constants. A literal takes every form it fits (an
// int, a uint, a float), and its use picks one.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/quote.h"
#include "tmpl/internal/tree.h"
#include "tmpl/internal/unquote.h"

namespace tmpl::internal {
namespace {

char lower(char c) { return static_cast<char>(c | 0x20); }
bool isDecimal(char c) { return c >= '0' && c <= '9'; }
bool isHexLetter(char c) { return lower(c) >= 'a' && lower(c) <= 'f'; }

// Whether underscores in a number stand only between digits or after a base
// prefix.
bool underscoreOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    char p = lower(s[1]);
    if (p == 'x' || p == 'o' || p == 'b') {
      i = 2, saw = '0', hex = p == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (isDecimal(c) || (hex && isHexLetter(c))) {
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

// An unsigned integer with a base prefix (0x, 0o, 0b, or a leading 0 for
// octal); false on bad syntax or past 64 bits.
bool parseUint(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  std::string_view whole = s;
  uint64_t base = 10;
  if (s[0] == '0') {
    char p = s.size() >= 3 ? lower(s[1]) : '\0';
    if (p == 'b' || p == 'o' || p == 'x') {
      base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  uint64_t v = 0;
  bool underscores = false;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    uint64_t d;
    if (isDecimal(c))
      d = static_cast<uint64_t>(c - '0');
    else if (lower(c) >= 'a' && lower(c) <= 'z')
      d = static_cast<uint64_t>(lower(c) - 'a') + 10;
    else
      return false;
    if (d >= base) return false;
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  if (underscores && !underscoreOK(whole)) return false;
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

// Whether `s` is a float literal: decimal digits with an optional point and
// exponent, or hexadecimal digits ("0x") with a point and a required "p"
// exponent; underscores as in integers.
bool floatSyntax(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool hex = i + 2 < s.size() && s[i] == '0' && lower(s[i + 1]) == 'x';
  if (hex) i += 2;
  bool sawDot = false, sawDigits = false, underscores = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.' && !sawDot) {
      sawDot = true;
    } else if (isDecimal(c) || (hex && isHexLetter(c))) {
      sawDigits = true;
    } else {
      break;
    }
  }
  if (!sawDigits) return false;
  if (i < s.size() && lower(s[i]) == (hex ? 'p' : 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !isDecimal(s[i])) return false;
    for (; i < s.size() && (isDecimal(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') underscores = true;
    }
  } else if (hex) {
    return false;
  }
  return i == s.size() && (!underscores || underscoreOK(s));
}

// A float literal; false on bad syntax or a magnitude past the largest
// float. A value too small for a float becomes zero or a denormal.
bool parseFloat(std::string_view s, double& out) {
  if (!floatSyntax(s)) return false;
  std::string text;
  for (char c : s) {
    if (c != '_') text += c;
  }
  errno = 0;
  out = std::strtod(text.c_str(), nullptr);
  return !(errno == ERANGE && std::isinf(out));
}

// Sets the integer forms of a number whose float form is exact.
void integerForms(Node& n) {
  double f = n.f;
  if (!n.isInt && f >= -0x1p63 && f < 0x1p63 && std::trunc(f) == f) {
    n.isInt = true, n.i = static_cast<int64_t>(f);
  }
  if (!n.isUint && f >= 0 && f < 0x1p64 && std::trunc(f) == f) {
    n.isUint = true, n.u = static_cast<uint64_t>(f);
  }
}

// A complex number with no imaginary part also counts as a float and, when
// whole, as an integer.
void simplifyComplex(Node& n) {
  n.isFloat = n.im == 0;
  if (n.isFloat) integerForms(n);
}

std::string complexNumber(Node& n, std::string_view s) {
  // The imaginary part starts at the last sign that does not follow an
  // exponent letter.
  size_t at = s.size();
  for (size_t i = s.size() - 1; i > 0; --i) {
    char before = lower(s[i - 1]);
    if ((s[i] == '+' || s[i] == '-') && before != 'e' && before != 'p') {
      at = i;
      break;
    }
  }
  if (at == s.size() || !parseFloat(s.substr(0, at), n.f) ||
      !parseFloat(s.substr(at, s.size() - at - 1), n.im)) {
    return "illegal number syntax: " + base::quoted(s);
  }
  n.isComplex = true;
  simplifyComplex(n);
  return {};
}

}  // namespace

std::string parseNumber(Node& n, std::string_view s, NumberForm form) {
  n.text = s;
  if (form == NumberForm::Char) {
    char32_t r;
    if (std::string err = unquoteChar(s, r); !err.empty()) return err;
    n.isInt = n.isUint = n.isFloat = true;
    n.i = r, n.u = r, n.f = r;
    return {};
  }
  if (form == NumberForm::Complex) return complexNumber(n, s);
  // An imaginary number.
  if (!s.empty() && s.back() == 'i' && parseFloat(s.substr(0, s.size() - 1), n.im)) {
    n.isComplex = true;
    simplifyComplex(n);
    return {};
  }
  n.isUint = parseUint(s, n.u);
  n.isInt = parseInt(s, n.i);
  if (n.isInt && n.i == 0) n.isUint = true, n.u = 0;  // "-0"
  if (n.isInt) {
    n.isFloat = true, n.f = static_cast<double>(n.i);
  } else if (n.isUint) {
    n.isFloat = true, n.f = static_cast<double>(n.u);
  } else if (parseFloat(s, n.f)) {
    // A whole number too large for 64 bits.
    if (s.find_first_of(".eEpP") == std::string_view::npos) {
      return "integer overflow: " + base::quoted(s);
    }
    n.isFloat = true;
    integerForms(n);
  }
  if (!n.isInt && !n.isUint && !n.isFloat) return "illegal number syntax: " + base::quoted(s);
  return {};
}

}  // namespace tmpl::internal
