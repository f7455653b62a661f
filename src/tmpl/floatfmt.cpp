// Floats as text, in the forms the printf verbs use: shortest digits that
// read back, fixed precision, hexadecimal mantissa and binary exponent.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tmpl/internal/format.h"

namespace tmpl::internal {
namespace {

constexpr int kMantBits = 52;
constexpr int kBias = -1023;

// The decimal digits of a float and where its point goes: 0.digits x 10^dp.
struct Digits {
  std::string d;
  int dp = 0;
};

// The fewest digits that read back as `f` (no digits for zero).
Digits shortest(double f) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(f), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = sci.find('e');
  Digits out;
  for (char c : sci.substr(0, e)) {
    if (c != '.') out.d += c;
  }
  int exp = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
  out.dp = exp + 1;
  if (out.d == "0") out.d.clear(), out.dp = 0;
  return out;
}

void appendExponent(std::string& out, int exp) {
  out += exp < 0 ? '-' : '+';
  exp = std::abs(exp);
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

// d.ddddde±dd with `prec` digits after the point.
void fmtE(std::string& out, const Digits& digs, int prec, char fmt) {
  out += digs.d.empty() ? '0' : digs.d[0];
  if (prec > 0) {
    out += '.';
    size_t i = 1;
    size_t m = std::min(digs.d.size(), static_cast<size_t>(prec) + 1);
    if (i < m) out.append(digs.d, i, m - i), i = m;
    out.append(static_cast<size_t>(prec) + 1 - i, '0');
  }
  out += fmt;
  appendExponent(out, digs.d.empty() ? 0 : digs.dp - 1);
}

// ddd.ddd with `prec` digits after the point.
void fmtF(std::string& out, const Digits& digs, int prec) {
  if (digs.dp > 0) {
    int m = std::min(static_cast<int>(digs.d.size()), digs.dp);
    out.append(digs.d, 0, static_cast<size_t>(m));
    out.append(static_cast<size_t>(digs.dp - m), '0');
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i) {
      int j = digs.dp + i - 1;
      out += j >= 0 && j < static_cast<int>(digs.d.size()) ? digs.d[static_cast<size_t>(j)] : '0';
    }
  }
}

// mantissa "p" exponent, both in decimal: the float's bits as they stand.
void fmtB(std::string& out, uint64_t mant, int exp) {
  out += std::to_string(mant);
  out += 'p';
  exp -= kMantBits;
  if (exp >= 0) out += '+';
  out += std::to_string(exp);
}

// 0x1.hhhhp±dd, the mantissa rounded to `prec` hexadecimal digits when
// `prec` is not negative.
void fmtX(std::string& out, int prec, char fmt, uint64_t mant, int exp) {
  if (mant == 0) exp = 0;
  // Shift so that the leading 1 (if any) is at bit 60.
  mant <<= 60 - kMantBits;
  while (mant != 0 && (mant & (uint64_t(1) << 60)) == 0) {
    mant <<= 1;
    --exp;
  }
  if (prec >= 0 && prec < 15) {
    unsigned shift = static_cast<unsigned>(prec) * 4;
    uint64_t extra = (mant << shift) & ((uint64_t(1) << 60) - 1);
    mant >>= 60 - shift;
    if ((extra | (mant & 1)) > (uint64_t(1) << 59)) ++mant;
    mant <<= 60 - shift;
    if (mant & (uint64_t(1) << 61)) {
      mant >>= 1;
      ++exp;
    }
  }
  const char* hex = fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  out += '0';
  out += fmt;
  out += static_cast<char>('0' + ((mant >> 60) & 1));
  mant <<= 4;
  if (prec < 0 && mant != 0) {
    out += '.';
    for (; mant != 0; mant <<= 4) out += hex[(mant >> 60) & 15];
  } else if (prec > 0) {
    out += '.';
    for (int i = 0; i < prec; ++i, mant <<= 4) out += hex[(mant >> 60) & 15];
  }
  out += fmt == 'X' ? 'P' : 'p';
  appendExponent(out, exp);
}

// e, f and g with a precision: the C library rounds the exact binary value
// as wanted.
void fmtPrecise(std::string& out, double f, char fmt, int prec) {
  char spec[] = {'%', '.', '*', fmt, 0};
  int n = std::snprintf(nullptr, 0, spec, prec, f);
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, spec, prec, f);
  out.resize(at + static_cast<size_t>(n));
}

}  // namespace

void appendFloat(std::string& out, double f, char fmt, int prec) {
  if (std::isnan(f)) {
    out += "NaN";
    return;
  }
  if (std::isinf(f)) {
    out += f > 0 ? "+Inf" : "-Inf";
    return;
  }
  if (fmt == 'b' || fmt == 'x' || fmt == 'X') {
    uint64_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    int exp = static_cast<int>((bits >> kMantBits) & 0x7FF);
    uint64_t mant = bits & ((uint64_t(1) << kMantBits) - 1);
    if (exp == 0) {
      ++exp;  // a denormal
    } else {
      mant |= uint64_t(1) << kMantBits;
    }
    exp += kBias;
    if (std::signbit(f)) out += '-';
    if (fmt == 'b') return fmtB(out, mant, exp);
    return fmtX(out, prec, fmt, mant, exp);
  }
  if (prec >= 0) return fmtPrecise(out, f, fmt == 'F' ? 'f' : fmt, prec);
  Digits digs = shortest(f);
  if (std::signbit(f)) out += '-';
  int nd = static_cast<int>(digs.d.size());
  switch (fmt) {
    case 'e':
    case 'E':
      return fmtE(out, digs, nd - 1, fmt);
    case 'f':
    case 'F':
      return fmtF(out, digs, std::max(nd - digs.dp, 0));
    default: {
      // An exponent below -4 or from 6 on is written as such.
      int exp = digs.dp - 1;
      if (nd != 0 && (exp < -4 || exp >= 6)) return fmtE(out, digs, nd - 1, fmt == 'G' ? 'E' : 'e');
      return fmtF(out, digs, std::max(nd - digs.dp, 0));
    }
  }
}

}  // namespace tmpl::internal
