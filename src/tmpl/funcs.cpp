// The predefined functions of the template language.
#include <fmt/format.h>

#include <array>

#include "base/utf8.h"
#include "tmpl/internal/builtins.h"

namespace tmpl::internal {
namespace {

using Args = std::span<const Value>;

const base::Error kNoComparison("missing argument for comparison");
const base::Error kBadComparison("incompatible types for comparison");
const base::Error kBadComparisonType("invalid type for comparison");

bool isBasic(Kind k) { return k != Kind::Nil && k != Kind::Object; }

// Equality of two values of one basic kind, or of an int and a uint.
base::Result<bool> equal(const Value& a, const Value& b) {
  Kind k1 = a.kind(), k2 = b.kind();
  if (k1 != k2) {
    if (k1 == Kind::Int && k2 == Kind::Uint) {
      return a.integer() >= 0 && static_cast<uint64_t>(a.integer()) == b.uinteger();
    }
    if (k1 == Kind::Uint && k2 == Kind::Int) {
      return b.integer() >= 0 && a.uinteger() == static_cast<uint64_t>(b.integer());
    }
    if (k1 != Kind::Nil && k2 != Kind::Nil) return base::fail(kBadComparison);
    return false;
  }
  switch (k1) {
    case Kind::Bool:
      return a.boolean() == b.boolean();
    case Kind::Int:
      return a.integer() == b.integer();
    case Kind::Uint:
      return a.uinteger() == b.uinteger();
    case Kind::Float:
      return a.real() == b.real();
    case Kind::String:
      return a.str() == b.str();
    case Kind::Object:
      return a.object() == b.object();
    case Kind::Nil:
      return true;
  }
  return false;
}

base::Result<bool> less(const Value& a, const Value& b) {
  Kind k1 = a.kind(), k2 = b.kind();
  if (!isBasic(k1) || !isBasic(k2)) return base::fail(kBadComparisonType);
  if (k1 != k2) {
    if (k1 == Kind::Int && k2 == Kind::Uint) {
      return a.integer() < 0 || static_cast<uint64_t>(a.integer()) < b.uinteger();
    }
    if (k1 == Kind::Uint && k2 == Kind::Int) {
      return b.integer() >= 0 && a.uinteger() < static_cast<uint64_t>(b.integer());
    }
    return base::fail(kBadComparison);
  }
  switch (k1) {
    case Kind::Float:
      return a.real() < b.real();
    case Kind::Int:
      return a.integer() < b.integer();
    case Kind::String:
      return a.str() < b.str();
    case Kind::Uint:
      return a.uinteger() < b.uinteger();
    default:
      return base::fail(kBadComparisonType);
  }
}

base::Error boolResult(base::Result<bool> r, bool negate, Value& out) {
  if (!r) return r.error();
  out.setBool(*r != negate);
  return {};
}

base::Error eqFn(Args a, Value& out) {
  if (a.size() < 2) return kNoComparison;
  for (size_t i = 1; i < a.size(); ++i) {
    auto r = equal(a[0], a[i]);
    if (!r) return r.error();
    if (*r) {
      out.setBool(true);
      return {};
    }
  }
  out.setBool(false);
  return {};
}
base::Error neFn(Args a, Value& out) { return boolResult(equal(a[0], a[1]), true, out); }
base::Error ltFn(Args a, Value& out) { return boolResult(less(a[0], a[1]), false, out); }
base::Result<bool> lessOrEqual(const Value& a, const Value& b) {
  auto lt = less(a, b);
  if (!lt || *lt) return lt;
  return equal(a, b);
}
base::Error leFn(Args a, Value& out) { return boolResult(lessOrEqual(a[0], a[1]), false, out); }
base::Error gtFn(Args a, Value& out) { return boolResult(lessOrEqual(a[0], a[1]), true, out); }
base::Error geFn(Args a, Value& out) { return boolResult(less(a[0], a[1]), true, out); }

base::Error notFn(Args a, Value& out) {
  out.setBool(!truth(a[0]));
  return {};
}

base::Error lenFn(Args a, Value& out) {
  if (a[0].kind() == Kind::Nil) return base::Error("len of nil pointer");
  if (a[0].kind() != Kind::String)
    return base::Error(fmt::format("len of type {}", typeName(a[0])));
  out.setInt(static_cast<int64_t>(a[0].str().size()));
  return {};
}

// A position within a text of `cap` bytes; `cap` itself is allowed.
base::Result<size_t> indexArg(const Value& v, size_t cap) {
  int64_t x;
  if (v.kind() == Kind::Int)
    x = v.integer();
  else if (v.kind() == Kind::Uint)
    x = static_cast<int64_t>(v.uinteger());
  else if (v.kind() == Kind::Nil)
    return base::fail("cannot index slice/array with nil");
  else
    return base::fail(fmt::format("cannot index slice/array with type {}", typeName(v)));
  if (x < 0 || static_cast<uint64_t>(x) > cap)
    return base::fail(fmt::format("index out of range: {}", x));
  return static_cast<size_t>(x);
}

base::Error indexFn(Args a, Value& out) {
  if (a[0].kind() == Kind::Nil) return base::Error("index of untyped nil");
  out = a[0];
  for (size_t i = 1; i < a.size(); ++i) {
    if (out.kind() != Kind::String) {
      return base::Error(fmt::format("can't index item of type {}", typeName(out)));
    }
    auto x = indexArg(a[i], out.str().size());
    if (!x) return x.error();
    if (*x == out.str().size()) return base::Error(fmt::format("index out of range: {}", *x));
    out.setUint(static_cast<unsigned char>(out.str()[*x]));
  }
  return {};
}

base::Error sliceFn(Args a, Value& out) {
  const Value& item = a[0];
  if (item.kind() == Kind::Nil) return base::Error("slice of untyped nil");
  size_t n = a.size() - 1;
  if (n > 3) return base::Error(fmt::format("too many slice indexes: {}", n));
  if (item.kind() != Kind::String) {
    return base::Error(fmt::format("can't slice item of type {}", typeName(item)));
  }
  if (n == 3) return base::Error("cannot 3-index slice a string");
  std::string_view s = item.str();
  std::array<size_t, 2> idx{0, s.size()};
  for (size_t i = 0; i < n; ++i) {
    auto x = indexArg(a[i + 1], s.size());
    if (!x) return x.error();
    idx[i] = *x;
  }
  if (idx[0] > idx[1])
    return base::Error(fmt::format("invalid slice index: {} > {}", idx[0], idx[1]));
  out.setString(s.substr(idx[0], idx[1] - idx[0]));
  return {};
}

base::Error printFn(Args a, Value& out) {
  sprint(out.buildString(), a);
  return {};
}
base::Error printlnFn(Args a, Value& out) {
  std::string& s = out.buildString();
  for (size_t i = 0; i < a.size(); ++i) {
    if (i > 0) s += ' ';
    appendValue(s, a[i]);
  }
  s += '\n';
  return {};
}
base::Error printfFn(Args a, Value& out) {
  std::string format(a[0].str());
  sprintf(out.buildString(), format, a.subspan(1));
  return {};
}

// The text the escaping functions work on: a lone text as it is, else the
// arguments as print joins them.
std::string escapeInput(Args a) {
  if (a.size() == 1 && a[0].kind() == Kind::String) return std::string(a[0].str());
  std::string s;
  sprint(s, a);
  return s;
}

// The template language's own rule: the five characters of validout's
// htmlEscape, and NUL as U+FFFD.
base::Error htmlFn(Args a, Value& out) {
  std::string in = escapeInput(a);
  std::string& s = out.buildString();
  for (char c : in) {
    switch (c) {
      case '\0':
        s += "\uFFFD";
        break;
      case '"':
        s += "&#34;";
        break;
      case '\'':
        s += "&#39;";
        break;
      case '&':
        s += "&amp;";
        break;
      case '<':
        s += "&lt;";
        break;
      case '>':
        s += "&gt;";
        break;
      default:
        s += c;
    }
  }
  return {};
}

base::Error jsFn(Args a, Value& out) {
  std::string in = escapeInput(a);
  std::string& s = out.buildString();
  std::string_view rest = in;
  while (!rest.empty()) {
    unsigned char c = static_cast<unsigned char>(rest[0]);
    if (c >= 0x80) {
      char32_t r;
      size_t n = base::decodeUtf8(rest, r);
      if (n == 0) {
        s += "\\uFFFD";
        rest.remove_prefix(1);
      } else {
        s.append(rest.substr(0, n));
        rest.remove_prefix(n);
      }
      continue;
    }
    rest.remove_prefix(1);
    switch (c) {
      case '\\':
        s += "\\\\";
        break;
      case '\'':
        s += "\\'";
        break;
      case '"':
        s += "\\\"";
        break;
      case '<':
        s += "\\u003C";
        break;
      case '>':
        s += "\\u003E";
        break;
      case '&':
        s += "\\u0026";
        break;
      case '=':
        s += "\\u003D";
        break;
      default:
        if (c < ' ') {
          s += fmt::format("\\u{:04X}", c);
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return {};
}

base::Error urlqueryFn(Args a, Value& out) {
  std::string in = escapeInput(a);
  std::string& s = out.buildString();
  for (unsigned char c : in) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      s += static_cast<char>(c);
    } else if (c == ' ') {
      s += '+';
    } else {
      s += fmt::format("%{:02X}", c);
    }
  }
  return {};
}

base::Error callFn(Args a, Value&) {
  if (a[0].kind() == Kind::Nil) return base::Error("call of nil");
  return base::Error(fmt::format("non-function of type {}", typeName(a[0])));
}

constexpr std::array<Builtin, 19> kBuiltins{{
    {"and", 1, true, false, false, nullptr},
    {"call", 1, true, false, false, callFn},
    {"eq", 1, true, false, false, eqFn},
    {"ge", 2, false, false, false, geFn},
    {"gt", 2, false, false, false, gtFn},
    {"html", 0, true, true, false, htmlFn},
    {"index", 1, true, false, false, indexFn},
    {"js", 0, true, true, false, jsFn},
    {"le", 2, false, false, false, leFn},
    {"len", 1, false, false, false, lenFn},
    {"lt", 2, false, false, false, ltFn},
    {"ne", 2, false, false, false, neFn},
    {"not", 1, false, false, false, notFn},
    {"or", 1, true, false, false, nullptr},
    {"print", 0, true, true, false, printFn},
    {"printf", 1, true, true, true, printfFn},
    {"println", 0, true, true, false, printlnFn},
    {"slice", 1, true, false, false, sliceFn},
    {"urlquery", 0, true, true, false, urlqueryFn},
}};

}  // namespace

const Builtin* findBuiltin(std::string_view name) {
  for (const Builtin& b : kBuiltins) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

}  // namespace tmpl::internal
