/*
 * Renders integers, floats, characters and text into `out_` as the current `flags` direct. A
 * method first builds or cuts its text, then usually hands it to pad, which measures width in
 * characters rather than bytes. Text that already holds its zeros, or must not show them, goes
 * through padNoZero instead. Zeros of a signed number belong between sign and digits, so
 * fmtInteger and fmtFloat place them by hand. Methods that change a flag for a nested call put it
 * back before returning, because all of them share `flags`.
 */
#include "tmpl/internal/formatter.h"

#include <cinttypes>
#include <cstdio>

#include "base/quote.h"
#include "base/utf8.h"
#include "tmpl/internal/format.h"

namespace tmpl::internal {
namespace {

// A byte that does not decode counts as one character and moves the scan on by one; without that
// step the loop would never end.
size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    char32_t r;
    size_t w = base::decodeUtf8(s.substr(i), r);
    i += w == 0 ? 1 : w;
  }
  return n;
}

// Whether a text can be shown between back quotes as it is.
bool canBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t w = base::decodeUtf8(s.substr(i), r);
    if (w == 0) return false;
    i += w;
    if (w > 1) {
      if (r == 0xFEFF) return false;
      continue;
    }
    // One-byte characters end up here. A tab may stand as it is, while a back quote would close
    // the text early.
    if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
  }
  return true;
}

// The range test comes before the narrowing cast: 0x100000041 would otherwise lose its high bits
// and turn into 'A'.
std::string runeText(uint64_t c) {
  std::string s;
  base::appendUtf8(s, c > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(c));
  return s;
}

// "#" keeps the point, and for g and x the trailing zeros up to the
// precision. `num` starts with its sign.
void sharpFloat(std::string& num, char verb, int prec) {
  int digits = 0;
  // `digits` is the number of significant digits still owed. With g and no precision, "+1.5"
  // starts at 6, drops to 4 and becomes "+1.50000". For the other verbs it never rises above 0, so
  // no zeros are added.
  if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x') digits = prec == -1 ? 6 : prec;
  std::string tail;
  bool hasPoint = false, sawNonzero = false;
  for (size_t i = 1; i < num.size(); ++i) {
    char c = num[i];
    if (c == '.') {
      hasPoint = true;
    } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
      // The exponent is set aside so that point and zeros land before it: "+1e+06" becomes
      // "+1.00000e+06". In a hexadecimal mantissa e is a digit, hence the test of the verb.
      tail = num.substr(i);
      num.resize(i);
      break;
    } else {
      if (c != '0') sawNonzero = true;
      if (sawNonzero) --digits;  // significant digits from the first nonzero one
    }
  }
  if (!hasPoint) {
    if (num.size() == 2 && num[1] == '0') --digits;  // a lone 0 counts once
    num += '.';
  }
  if (digits > 0) num.append(static_cast<size_t>(digits), '0');
  num += tail;
}

}  // namespace

void Formatter::writePadding(int n) {
  if (n > 0) out_.append(static_cast<size_t>(n), flags.zero ? '0' : ' ');
}

void Formatter::pad(std::string_view s) {
  if (!flags.widPresent || flags.wid == 0) {
    out_ += s;
    return;
  }
  // Text wider than the field gives a negative number here, which writePadding ignores, so nothing
  // is cut.
  int width = flags.wid - static_cast<int>(runeCount(s));
  if (!flags.minus) writePadding(width);
  out_ += s;
  if (flags.minus) writePadding(width);
}

void Formatter::padNoZero(std::string_view s) {
  bool oldZero = flags.zero;
  flags.zero = false;
  pad(s);
  flags.zero = oldZero;
}

// The precision counts characters: "héllo" cut at 2 keeps three bytes. The result is a view into
// the caller's text and must not outlive it.
std::string_view Formatter::truncate(std::string_view s) const {
  if (!flags.precPresent) return s;
  size_t i = 0;
  for (int n = 0; i < s.size() && n < flags.prec; ++n) {
    char32_t r;
    size_t w = base::decodeUtf8(s.substr(i), r);
    i += w == 0 ? 1 : w;
  }
  return s.substr(0, i);
}

void Formatter::fmtInteger(uint64_t u, unsigned base, bool isSigned, char32_t verb,
                           const char* digits) {
  bool negative = isSigned && static_cast<int64_t>(u) < 0;
  // Unsigned negation wraps, so the lowest int64_t yields its magnitude 2^63 without signed
  // overflow.
  if (negative) u = 0 - u;
  // Leading zeros come from a precision (%.3d) or from the zero flag with a
  // width (%03d); with both, the width pads with blanks.
  int prec = 0;
  if (flags.precPresent) {
    prec = flags.prec;
    // Zero with precision 0 has no digits at all, just the blanks of the width.
    if (prec == 0 && u == 0) {
      bool oldZero = flags.zero;
      flags.zero = false;
      writePadding(flags.wid);
      flags.zero = oldZero;
      return;
    }
  } else if (flags.zero && flags.widPresent) {
    // %05d of -42 asks for 4 digits, gets 0042, and the sign fills the fifth place.
    prec = flags.wid;
    if (negative || flags.plus || flags.space) --prec;  // room for the sign
  }
  std::string num;  // built from the right
  do {
    num += digits[u % base];
    u /= base;
  } while (u > 0);
  while (static_cast<int>(num.size()) < prec) num += '0';
  // Prefixes go in back to front, as the string is reversed at the end. Octal adds its 0 only when
  // the leading digit is not 0 already. `digits[16]` supplies the letter of the hexadecimal
  // prefix, so the table needs 17 characters.
  if (flags.sharp) {
    if (base == 2) num += "b0";
    if (base == 8 && num.back() != '0') num += '0';
    if (base == 16) num += digits[16], num += '0';
  }
  if (verb == 'O') num += "o0";
  if (negative)
    num += '-';
  else if (flags.plus)
    num += '+';
  else if (flags.space)
    num += ' ';
  // Any zeros are already among the digits; what remains of the width must be blank.
  padNoZero(std::string(num.rbegin(), num.rend()));
}

void Formatter::fmt0x64(uint64_t u, bool leading0x) {
  bool sharp = flags.sharp;
  flags.sharp = leading0x;
  fmtInteger(u, 16, false, 'v', kLowerDigits);
  flags.sharp = sharp;
}

void Formatter::fmtC(uint64_t c) { pad(runeText(c)); }

void Formatter::fmtQc(uint64_t c) { pad(base::quoted(runeText(c), '\'', flags.plus)); }

void Formatter::fmtUnicode(uint64_t u) {
  char buf[32];
  int prec = flags.precPresent && flags.prec > 4 ? flags.prec : 4;
  std::snprintf(buf, sizeof buf, "U+%0*" PRIX64, prec, u);
  std::string s = buf;
  // With #, 0x41 gives U+0041 'A' instead of plain U+0041. The range test keeps the cast from
  // dropping bits.
  if (flags.sharp && u <= 0x10FFFF && base::printableRune(static_cast<char32_t>(u))) {
    s += " '";
    base::appendUtf8(s, static_cast<char32_t>(u));
    s += '\'';
  }
  padNoZero(s);
}

void Formatter::fmtFloat(double x, char verb, int prec) {
  if (flags.precPresent) prec = flags.prec;
  // Starts with a plus and drops it if appendFloat wrote a sign of its own. `num` then has exactly
  // one sign, and the tests of num[1] below rely on that.
  std::string num = "+";
  appendFloat(num, x, verb, prec);
  if (num[1] == '-' || num[1] == '+') num.erase(0, 1);
  // A blank in place of the plus sign, unless "+" is asked for too.
  if (flags.space && num[0] == '+' && !flags.plus) num[0] = ' ';
  // Infinities and NaN are not padded with zeros.
  if (num[1] == 'I' || num[1] == 'N') {
    // NaN loses the plus unless a sign was asked for; +Inf keeps it.
    if (num[1] == 'N' && !flags.space && !flags.plus) num.erase(0, 1);
    return padNoZero(num);
  }
  if (flags.sharp && verb != 'b') sharpFloat(num, verb, prec);
  if (flags.plus || num[0] != '+') {
    // Zeros go between the sign and the digits.
    if (flags.zero && flags.widPresent && flags.wid > static_cast<int>(num.size())) {
      // %+08.2f of 3.14159: "+3.14" is 5 long, so three zeros follow the sign, giving +0003.14.
      out_ += num[0];
      writePadding(flags.wid - static_cast<int>(num.size()));
      out_.append(num, 1);
      return;
    }
    return pad(num);
  }
  pad(std::string_view(num).substr(1));
}

void Formatter::fmtS(std::string_view s) { pad(truncate(s)); }

void Formatter::fmtQ(std::string_view s) {
  // Cutting before quoting makes the precision count the text's own characters and never splits an
  // escape.
  s = truncate(s);
  if (flags.sharp && canBackquote(s)) {
    return pad("`" + std::string(s) + "`");
  }
  pad(base::quoted(s, '"', flags.plus));
}

void Formatter::fmtSx(std::string_view s, const char* digits) {
  size_t length = s.size();
  // Here the precision counts bytes, not characters.
  if (flags.precPresent && static_cast<size_t>(flags.prec) < length) {
    length = static_cast<size_t>(flags.prec);
  }
  if (length == 0) {
    if (flags.widPresent) writePadding(flags.wid);
    return;
  }
  // Two bytes take 4 columns plain, 5 with the space flag (ab cd), 6 with # (0xabcd) and 9 with
  // both (0xab 0xcd).
  int width = 2 * static_cast<int>(length);
  if (flags.space) {
    if (flags.sharp) width *= 2;
    width += static_cast<int>(length) - 1;
  } else if (flags.sharp) {
    width += 2;
  }
  if (flags.widPresent && flags.wid > width && !flags.minus) writePadding(flags.wid - width);
  if (flags.sharp) out_ += '0', out_ += digits[16];
  for (size_t i = 0; i < length; ++i) {
    if (flags.space && i > 0) {
      out_ += ' ';
      if (flags.sharp) out_ += '0', out_ += digits[16];
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    out_ += digits[c >> 4];
    out_ += digits[c & 15];
  }
  if (flags.widPresent && flags.wid > width && flags.minus) writePadding(flags.wid - width);
}

}  // namespace tmpl::internal
