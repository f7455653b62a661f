#include "tmpl/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tmpl {

std::string_view typeName(const Value& v) {
  switch (v.kind()) {
    case Kind::Nil:
      return "<nil>";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::Uint:
      return "uint8";
    case Kind::Float:
      return "float64";
    case Kind::String:
      return "string";
    case Kind::Object:
      return v.object()->type().name;
  }
  return "<nil>";
}

bool truth(const Value& v) {
  switch (v.kind()) {
    case Kind::Nil:
      return false;
    case Kind::Bool:
      return v.boolean();
    case Kind::Int:
      return v.integer() != 0;
    case Kind::Uint:
      return v.uinteger() != 0;
    case Kind::Float:
      return v.real() != 0;
    case Kind::String:
      return !v.str().empty();
    case Kind::Object:
      return v.object() != nullptr;
  }
  return false;
}

void appendFloat(std::string& out, double f) {
  if (std::isnan(f)) {
    out += "NaN";
    return;
  }
  if (std::isinf(f)) {
    out += f > 0 ? "+Inf" : "-Inf";
    return;
  }
  if (f == 0) {
    out += std::signbit(f) ? "-0" : "0";
    return;
  }
  // Shortest round-trip digits, then Go's %g placement: an exponent when
  // it is below -4 or at least 6.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  bool neg = mant[0] == '-';
  if (neg) mant.remove_prefix(1);
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits += c;
  }
  if (neg) out += '-';
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exp < 0 ? "e-" : "e+";
    int a = std::abs(exp);
    if (a < 10) out += '0';
    out += std::to_string(a);
    return;
  }
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return;
  }
  size_t intLen = static_cast<size_t>(exp) + 1;
  if (digits.size() <= intLen) {
    out += digits;
    out.append(intLen - digits.size(), '0');
    return;
  }
  out.append(digits, 0, intLen);
  out += '.';
  out.append(digits, intLen);
}

void appendValue(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Nil:
      out += "<nil>";
      break;
    case Kind::Bool:
      out += v.boolean() ? "true" : "false";
      break;
    case Kind::Int: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.integer());
      out.append(buf, r.ptr);
      break;
    }
    case Kind::Uint: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.uinteger());
      out.append(buf, r.ptr);
      break;
    }
    case Kind::Float:
      appendFloat(out, v.real());
      break;
    case Kind::String:
      out += v.str();
      break;
    case Kind::Object:
      out += "&{";
      out += v.object()->type().name;
      out += '}';
      break;
  }
}

}  // namespace tmpl
