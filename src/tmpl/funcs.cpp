// The predefined functions of the template language.
#include <fmt/format.h>

#include <array>

#include "base/quote.h"
#include "base/utf8.h"
#include "tmpl/internal/builtins.h"
#include "tmpl/internal/format.h"

namespace tmpl::internal {
namespace {

using Args = std::span<const Value>;

const base::Error kNoComparison("missing argument for comparison");
const base::Error kBadComparison("incompatible types for comparison");
const base::Error kBadComparisonType("invalid type for comparison");

// indirect returns a reference to this object, so it has to live as long as the program.
const Value kNoValue{};

// Nil of any type is no value to the functions that look inside values.
const Value& indirect(const Value& v) { return v.kind() == Kind::NilInterface ? kNoValue : v; }

// The type an object's messages name when they look through the pointer.
std::string_view pointee(const Value& v) {
  // The star is dropped for objects alone, so "*User" reads "User" in a message while other type
  // names stay whole.
  std::string_view name = typeName(v);
  if (v.kind() == Kind::Object && name.starts_with('*')) name.remove_prefix(1);
  return name;
}

// The classes that comparisons work on. Invalid gathers everything without a basic value, nil and
// objects alike, and equal and less each treat it in their own way.
enum class Basic { Invalid, Bool, Int, Uint, Float, Complex, String };

Basic basicKind(const Value& v) {
  switch (v.kind()) {
    case Kind::Bool:
      return Basic::Bool;
    case Kind::Int:
      return Basic::Int;
    case Kind::Uint:
      return Basic::Uint;
    case Kind::Float:
      return Basic::Float;
    case Kind::Complex:
      return Basic::Complex;
    case Kind::String:
      return Basic::String;
    default:
      return Basic::Invalid;
  }
}

// Equality of two values: basic values of one kind, an int and a uint, two
// objects (the same one), or no value with anything (equal only to no value).
base::Result<bool> equal(const Value& a, const Value& b) {
  Basic k1 = basicKind(a), k2 = basicKind(b);
  if (k1 != k2) {
    if (k1 == Basic::Int && k2 == Basic::Uint) {
      // The sign is tested before the cast, since -1 as uint64_t would equal the largest uint.
      return a.integer() >= 0 && static_cast<uint64_t>(a.integer()) == b.uinteger();
    }
    if (k1 == Basic::Uint && k2 == Basic::Int) {
      return b.integer() >= 0 && a.uinteger() == static_cast<uint64_t>(b.integer());
    }
    // Values of different classes are an error, except that a nil beside anything else is simply
    // unequal.
    if (a.kind() != Kind::Nil && b.kind() != Kind::Nil) return base::fail(kBadComparison);
    return false;
  }
  switch (k1) {
    case Basic::Bool:
      return a.boolean() == b.boolean();
    case Basic::Int:
      return a.integer() == b.integer();
    case Basic::Uint:
      return a.uinteger() == b.uinteger();
    case Basic::Float:
      return a.real() == b.real();
    case Basic::Complex:
      return a.real() == b.real() && a.imag() == b.imag();
    case Basic::String:
      return a.str() == b.str();
    case Basic::Invalid:
      // Both sides lack a basic value here. If either is nil, they are equal only when both are;
      // object() is read only once neither is Nil.
      if (a.kind() == Kind::Nil || b.kind() == Kind::Nil) return a.kind() == b.kind();
      return a.object() == b.object();
  }
  return false;
}

base::Result<bool> less(const Value& a, const Value& b) {
  Basic k1 = basicKind(a), k2 = basicKind(b);
  // This test comes before the one for mixed classes, so nil or an object on either side reports
  // an invalid type rather than incompatible ones.
  if (k1 == Basic::Invalid || k2 == Basic::Invalid) return base::fail(kBadComparisonType);
  if (k1 != k2) {
    if (k1 == Basic::Int && k2 == Basic::Uint) {
      // A negative int is below every uint, and the check also keeps it from wrapping to a huge
      // number in the cast. The mirrored case below needs `b` to be non-negative for the same
      // reason.
      return a.integer() < 0 || static_cast<uint64_t>(a.integer()) < b.uinteger();
    }
    if (k1 == Basic::Uint && k2 == Basic::Int) {
      return b.integer() >= 0 && a.uinteger() < static_cast<uint64_t>(b.integer());
    }
    return base::fail(kBadComparison);
  }
  switch (k1) {
    case Basic::Float:
      return a.real() < b.real();
    case Basic::Int:
      return a.integer() < b.integer();
    case Basic::String:
      return a.str() < b.str();
    case Basic::Uint:
      return a.uinteger() < b.uinteger();
    default:
      // Bool and Complex have equality but no order.
      return base::fail(kBadComparisonType);
  }
}

base::Result<bool> lessOrEqual(const Value& a, const Value& b) {
  auto lt = less(a, b);
  // An error and a true result both return at once; equality is looked at only when less said no.
  if (!lt || *lt) return lt;
  return equal(a, b);
}

// `negate` flips the answer but not a failure: on an error `out` is left untouched and the error
// is passed on. This lets ne, gt and ge reuse the opposite comparison.
base::Error boolResult(base::Result<bool> r, bool negate, Value& out) {
  if (!r) return r.error();
  out.setBool(*r != negate);
  return {};
}

base::Error eqFn(Args a, Value& out) {
  // The kBuiltins row for eq admits a single argument, so the lack of a second one is caught here.
  if (a.size() < 2) return kNoComparison;
  const Value& first = indirect(a[0]);
  for (size_t i = 1; i < a.size(); ++i) {
    auto r = equal(first, indirect(a[i]));
    if (!r) return r.error();
    // The first match ends the search, so later arguments are not checked: eq 1 1 "a" is true,
    // while eq 1 "a" 1 fails at the text.
    if (*r) {
      out.setBool(true);
      return {};
    }
  }
  out.setBool(false);
  return {};
}
// Like the other two-argument comparisons, this reads a[0] and a[1] without a size check and
// depends on the count of 2 in its kBuiltins row.
base::Error neFn(Args a, Value& out) {
  return boolResult(equal(indirect(a[0]), indirect(a[1])), true, out);
}
base::Error ltFn(Args a, Value& out) {
  return boolResult(less(indirect(a[0]), indirect(a[1])), false, out);
}
base::Error leFn(Args a, Value& out) {
  return boolResult(lessOrEqual(indirect(a[0]), indirect(a[1])), false, out);
}
// a > b is computed as not (a <= b), and geFn likewise as not (a < b).
base::Error gtFn(Args a, Value& out) {
  return boolResult(lessOrEqual(indirect(a[0]), indirect(a[1])), true, out);
}
base::Error geFn(Args a, Value& out) {
  return boolResult(less(indirect(a[0]), indirect(a[1])), true, out);
}

base::Error notFn(Args a, Value& out) {
  out.setBool(!truth(a[0]));
  return {};
}

base::Error lenFn(Args a, Value& out) {
  // The kind is read without indirect, because the two sorts of nil have different messages here.
  switch (a[0].kind()) {
    case Kind::Nil:
      return base::Error("len of untyped nil");
    case Kind::NilInterface:
      return base::Error("len of nil pointer");
    case Kind::String:
      // The length is in bytes, so "é" counts as 2.
      out.setInt(static_cast<int64_t>(a[0].str().size()));
      return {};
    default:
      return base::Error(fmt::format("len of type {}", pointee(a[0])));
  }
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
  // A uint above the int64_t range turned negative in the cast and is refused here with the true
  // negatives. `cap` passes because a slice may end at the very end of the text; indexFn refuses
  // it separately.
  if (x < 0 || static_cast<uint64_t>(x) > cap)
    return base::fail(fmt::format("index out of range: {}", x));
  return static_cast<size_t>(x);
}

base::Error indexFn(Args a, Value& out) {
  // `out` serves as the running item: each index replaces it with what was found, and with no
  // index the item itself is the result. After an error it may hold an intermediate value.
  out = indirect(a[0]);
  if (out.kind() == Kind::Nil) return base::Error("index of untyped nil");
  for (size_t i = 1; i < a.size(); ++i) {
    if (out.kind() != Kind::String) {
      return base::Error(fmt::format("can't index item of type {}", pointee(out)));
    }
    auto x = indexArg(indirect(a[i]), out.str().size());
    if (!x) return x.error();
    if (*x == out.str().size()) return base::Error(fmt::format("index out of range: {}", *x));
    // The result is a byte as a uint: index "abc" 1 gives 98. A further index then fails at the
    // kind test above, because a uint cannot be indexed.
    out.setUint(static_cast<unsigned char>(out.str()[*x]));
  }
  return {};
}

base::Error sliceFn(Args a, Value& out) {
  const Value& item = indirect(a[0]);
  if (item.kind() == Kind::Nil) return base::Error("slice of untyped nil");
  size_t n = a.size() - 1;
  // The count is checked before the item's type, and three indexes are refused only once the item
  // is known to be a string. At most two are left after that, which is what `idx` has room for.
  if (n > 3) return base::Error(fmt::format("too many slice indexes: {}", n));
  if (item.kind() != Kind::String) {
    return base::Error(fmt::format("can't slice item of type {}", typeName(item)));
  }
  if (n == 3) return base::Error("cannot 3-index slice a string");
  std::string_view s = item.str();
  // Missing indexes keep these defaults, so no index gives the whole text and one gives the tail
  // from there. slice "hello" 1 3 gives "el". Positions are bytes and may fall inside a multibyte
  // character.
  std::array<size_t, 2> idx{0, s.size()};
  for (size_t i = 0; i < n; ++i) {
    auto x = indexArg(a[i + 1], s.size());
    if (!x) return x.error();
    idx[i] = *x;
  }
  // Each index is within the text by now, but their order is not yet known; a reversed pair would
  // make the length below wrap around.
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
  sprintln(out.buildString(), a);
  return {};
}
base::Error printfFn(Args a, Value& out) {
  std::string format(a[0].str());
  sprintf(out.buildString(), format, a.subspan(1));
  return {};
}

// The template language's own rule: the five characters of validout's
// htmlEscape, and NUL as U+FFFD.
base::Error htmlFn(Args a, Value& out) {
  // The arguments are first joined into one plain text, so the escaping covers all that printing
  // produced and `s` receives escaped text only.
  std::string in;
  sprintPrintable(in, a);
  std::string& s = out.buildString();
  // Going byte by byte is enough: the bytes of a multibyte UTF-8 character are all 0x80 or above
  // and match none of the cases.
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

// Quotes, backslashes, the characters that open markup and control
// characters are escaped; beyond ASCII, characters that do not print are
// written as \uXXXX and bytes that are not UTF-8 pass unchanged.
base::Error jsFn(Args a, Value& out) {
  std::string in;
  sprintPrintable(in, a);
  std::string& s = out.buildString();
  std::string_view rest = in;
  while (!rest.empty()) {
    unsigned char c = static_cast<unsigned char>(rest[0]);
    if (c >= 0x80) {
      char32_t r;
      size_t n = base::decodeUtf8(rest, r);
      // A byte that does not decode is copied alone and counted as 1, so that `rest` shrinks on
      // every round and the loop ends.
      if (n == 0 || base::printableRune(r)) {
        n = n == 0 ? 1 : n;
        s.append(rest.substr(0, n));
      } else {
        s += fmt::format("\\u{:04X}", static_cast<uint32_t>(r));
      }
      rest.remove_prefix(n);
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
  std::string in;
  sprintPrintable(in, a);
  std::string& s = out.buildString();
  // The unsigned type matters for bytes from 0x80 on, which as a signed char would format as
  // negative numbers. "é" gives %C3%A9, and "a b&c" gives a+b%26c.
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

// Templates have no function values, so every call fails.
base::Error callFn(Args a, Value&) {
  // Through indirect, a typed nil gets the same message as an untyped one.
  const Value& fn = indirect(a[0]);
  if (fn.kind() == Kind::Nil) return base::Error("call of nil");
  return base::Error(fmt::format("non-function of type {}", typeName(fn)));
}

constexpr ArgType kVal = ArgType::Value, kAny = ArgType::Any, kText = ArgType::String;
// The rows for and and or carry no function, so whoever runs an entry must deal with these two
// before calling through the pointer. The array size has to follow the number of rows: too small
// does not compile, too large leaves blank entries at the end. printf alone demands text as its
// first argument, which printfFn reads with str() unchecked.
constexpr std::array<Builtin, 19> kBuiltins{{
    {"and", 1, true, kVal, kVal, nullptr},
    {"call", 1, true, kVal, kVal, callFn},
    {"eq", 1, true, kVal, kVal, eqFn},
    {"ge", 2, false, kVal, kVal, geFn},
    {"gt", 2, false, kVal, kVal, gtFn},
    {"html", 0, true, kAny, kAny, htmlFn},
    {"index", 1, true, kVal, kVal, indexFn},
    {"js", 0, true, kAny, kAny, jsFn},
    {"le", 2, false, kVal, kVal, leFn},
    {"len", 1, false, kVal, kVal, lenFn},
    {"lt", 2, false, kVal, kVal, ltFn},
    {"ne", 2, false, kVal, kVal, neFn},
    {"not", 1, false, kVal, kVal, notFn},
    {"or", 1, true, kVal, kVal, nullptr},
    {"print", 0, true, kAny, kAny, printFn},
    {"printf", 1, true, kText, kAny, printfFn},
    {"println", 0, true, kAny, kAny, printlnFn},
    {"slice", 1, true, kVal, kVal, sliceFn},
    {"urlquery", 0, true, kAny, kAny, urlqueryFn},
}};

}  // namespace

// A linear search, so the table's order is free. The pointer leads into the constant table and
// stays valid for the whole run; an unknown name gives null.
const Builtin* findBuiltin(std::string_view name) {
  for (const Builtin& b : kBuiltins) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

}  // namespace tmpl::internal
