// printf, print and println for the values templates have: the verbs, flags,
// widths, precisions and argument indexes, and the texts that report a
// mistake in the format instead of failing.
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "base/quote.h"
#include "base/utf8.h"
#include "tmpl/internal/format.h"

namespace tmpl::internal {
namespace {

constexpr int kTooLarge = 1000000;  // widths and precisions beyond are refused
constexpr const char* kLowerDigits = "0123456789abcdefx";
constexpr const char* kUpperDigits = "0123456789ABCDEFX";

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    char32_t r;
    size_t w = base::decodeUtf8(s.substr(i), r);
    i += w == 0 ? 1 : w;
  }
  return n;
}

bool isNil(const Value& v) { return v.kind() == Kind::Nil || v.kind() == Kind::NilInterface; }

// An object's type name without the pointer mark: the name of what it points to.
std::string_view structName(const Object& o) {
  std::string_view name = o.type().name;
  if (name.starts_with('*')) name.remove_prefix(1);
  return name;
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
    if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
  }
  return true;
}

struct Flags {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  bool plusV = false, sharpV = false;  // "+" and "#" given with %v
  bool widPresent = false, precPresent = false;
  int wid = 0, prec = 0;
};

class Printer {
 public:
  explicit Printer(std::string& out) : out_(out) {}

  void printf(std::string_view format, std::span<const Value> args) {
    size_t argNum = 0;
    bool afterIndex = false;  // the last item of the format was an index like [3]
    reordered_ = false;
    const size_t end = format.size();
    for (size_t i = 0; i < end;) {
      goodArgNum_ = true;
      size_t lasti = i;
      while (i < end && format[i] != '%') ++i;
      out_.append(format.substr(lasti, i - lasti));
      if (i >= end) break;
      ++i;
      f_ = Flags{};
      for (; i < end; ++i) {
        char c = format[i];
        if (c == '#')
          f_.sharp = true;
        else if (c == '0')
          f_.zero = !f_.minus;  // zeros pad on the left only
        else if (c == '+')
          f_.plus = true;
        else if (c == '-')
          f_.minus = true, f_.zero = false;
        else if (c == ' ')
          f_.space = true;
        else
          break;
      }
      argNumber(argNum, format, i, args.size(), afterIndex);
      if (i < end && format[i] == '*') {
        ++i;
        f_.widPresent = intFromArg(args, argNum, f_.wid);
        if (!f_.widPresent) out_ += "%!(BADWIDTH)";
        if (f_.wid < 0) f_.wid = -f_.wid, f_.minus = true, f_.zero = false;
        afterIndex = false;
      } else {
        i = parseNum(format, i, end, f_.wid, f_.widPresent);
        if (afterIndex && f_.widPresent) goodArgNum_ = false;  // "%[3]2d"
      }
      if (i + 1 < end && format[i] == '.') {
        ++i;
        if (afterIndex) goodArgNum_ = false;  // "%[3].2d"
        argNumber(argNum, format, i, args.size(), afterIndex);
        if (i < end && format[i] == '*') {
          ++i;
          f_.precPresent = intFromArg(args, argNum, f_.prec);
          if (f_.prec < 0) f_.prec = 0, f_.precPresent = false;
          if (!f_.precPresent) out_ += "%!(BADPREC)";
          afterIndex = false;
        } else {
          i = parseNum(format, i, end, f_.prec, f_.precPresent);
          if (!f_.precPresent) f_.prec = 0, f_.precPresent = true;
        }
      }
      if (!afterIndex) argNumber(argNum, format, i, args.size(), afterIndex);
      if (i >= end) {
        out_ += "%!(NOVERB)";
        break;
      }
      char32_t verb = static_cast<unsigned char>(format[i]);
      size_t size = 1;
      if (verb >= 0x80) {
        size = base::decodeUtf8(format.substr(i), verb);
        if (size == 0) verb = 0xFFFD, size = 1;
      }
      i += size;
      if (verb == '%') {
        out_ += '%';  // takes no argument and ignores width and precision
      } else if (!goodArgNum_) {
        badArg(verb, "(BADINDEX)");
      } else if (argNum >= args.size()) {
        badArg(verb, "(MISSING)");
      } else {
        if (verb == 'v') {
          f_.sharpV = f_.sharp, f_.sharp = false;
          f_.plusV = f_.plus, f_.plus = false;
        }
        printArg(args[argNum++], verb);
      }
    }
    // Arguments left over, unless they were taken out of order.
    if (!reordered_ && argNum < args.size()) {
      f_ = Flags{};
      out_ += "%!(EXTRA ";
      for (size_t k = argNum; k < args.size(); ++k) {
        if (k > argNum) out_ += ", ";
        if (isNil(args[k])) {
          out_ += "<nil>";
          continue;
        }
        out_ += typeName(args[k]);
        out_ += '=';
        printArg(args[k], 'v');
      }
      out_ += ')';
    }
  }

  // Print's operands: a blank between two that are not texts. In the
  // printable form (`printable`), nil is the text "<no value>" and an object
  // its fields.
  void print(std::span<const Value> args, bool printable) {
    bool prevString = false;
    for (size_t i = 0; i < args.size(); ++i) {
      const Value& v = args[i];
      bool noValue = printable && isNil(v);
      bool isString = v.kind() == Kind::String || noValue;
      if (i > 0 && !isString && !prevString) out_ += ' ';
      if (noValue) {
        out_ += "<no value>";
      } else if (printable && v.kind() == Kind::Object) {
        printStruct(*v.object(), 'v', 0);
      } else {
        printArg(v, 'v');
      }
      prevString = isString;
    }
  }

  void println(std::span<const Value> args) {
    for (size_t i = 0; i < args.size(); ++i) {
      if (i > 0) out_ += ' ';
      printArg(args[i], 'v');
    }
    out_ += '\n';
  }

 private:
  // An explicit argument index "[n]" at format[i]: takes it, and moves i
  // past it.
  void argNumber(size_t& argNum, std::string_view format, size_t& i, size_t numArgs, bool& found) {
    found = false;
    if (i >= format.size() || format[i] != '[') return;
    reordered_ = true;
    size_t close = format.find(']', i + 1);
    if (format.size() - i < 3 || close == std::string_view::npos) {
      goodArgNum_ = false;
      ++i;
      return;
    }
    int index;
    bool ok;
    size_t after = parseNum(format, i + 1, close, index, ok);
    i = close + 1;
    if (!ok || after != close) {
      goodArgNum_ = false;
      return;
    }
    found = true;
    if (index >= 1 && static_cast<size_t>(index) <= numArgs) {
      argNum = static_cast<size_t>(index) - 1;
    } else {
      goodArgNum_ = false;
    }
  }

  static size_t parseNum(std::string_view s, size_t i, size_t end, int& num, bool& present) {
    num = 0, present = false;
    for (; i < end && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (num > kTooLarge) {
        num = 0, present = false;
        return end;
      }
      num = num * 10 + (s[i] - '0');
      present = true;
    }
    return i;
  }

  static bool intFromArg(std::span<const Value> args, size_t& argNum, int& num) {
    num = 0;
    if (argNum >= args.size()) return false;
    const Value& v = args[argNum++];
    int64_t n;
    if (v.kind() == Kind::Int)
      n = v.integer();
    else if (v.kind() == Kind::Uint && v.uinteger() <= INT64_MAX)
      n = static_cast<int64_t>(v.uinteger());
    else
      return false;
    if (n > kTooLarge || n < -kTooLarge) return false;
    num = static_cast<int>(n);
    return true;
  }

  void badArg(char32_t verb, std::string_view what) {
    out_ += "%!";
    base::appendUtf8(out_, verb);
    out_ += what;
  }

  // Padding.
  void writePadding(int n) {
    if (n > 0) out_.append(static_cast<size_t>(n), f_.zero ? '0' : ' ');
  }
  void pad(std::string_view s) {
    if (!f_.widPresent || f_.wid == 0) {
      out_ += s;
      return;
    }
    int width = f_.wid - static_cast<int>(runeCount(s));
    if (!f_.minus) writePadding(width);
    out_ += s;
    if (f_.minus) writePadding(width);
  }
  void padNoZero(std::string_view s) {
    bool oldZero = f_.zero;
    f_.zero = false;
    pad(s);
    f_.zero = oldZero;
  }
  // The text cut to the precision, counted in characters.
  std::string_view truncate(std::string_view s) const {
    if (!f_.precPresent) return s;
    size_t i = 0;
    for (int n = 0; i < s.size() && n < f_.prec; ++n) {
      char32_t r;
      size_t w = base::decodeUtf8(s.substr(i), r);
      i += w == 0 ? 1 : w;
    }
    return s.substr(0, i);
  }

  void badVerb(const Value& v, char32_t verb) {
    out_ += "%!";
    base::appendUtf8(out_, verb);
    out_ += '(';
    if (isNil(v)) {
      out_ += "<nil>";
    } else {
      out_ += typeName(v);
      out_ += '=';
      printArg(v, 'v');
    }
    out_ += ')';
  }

  void printArg(const Value& v, char32_t verb, int depth = 0) {
    if (isNil(v)) {
      if (verb == 'T' || verb == 'v') return pad("<nil>");
      return badVerb(v, verb);
    }
    if (verb == 'T') return pad(truncate(typeName(v)));
    switch (v.kind()) {
      case Kind::Bool:
        if (verb == 't' || verb == 'v') return pad(v.boolean() ? "true" : "false");
        return badVerb(v, verb);
      case Kind::Int:
        return fmtInteger(static_cast<uint64_t>(v.integer()), true, v, verb);
      case Kind::Uint:
        return fmtInteger(v.uinteger(), false, v, verb);
      case Kind::Float:
        return fmtFloat(v, v.real(), verb);
      case Kind::Complex:
        return fmtComplex(v, verb);
      case Kind::String:
        return fmtString(v, verb);
      case Kind::Object:
        return printObject(v, verb, depth);
      default:
        return;
    }
  }

  // An object is a pointer to a structure: "&{fields}" at the top, its
  // address deeper down.
  void printObject(const Value& v, char32_t verb, int depth) {
    if (depth == 0 && verb != 'p') {
      out_ += '&';
      return printStruct(*v.object(), verb, 1);
    }
    auto addr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v.object()));
    switch (verb) {
      case 'v':
        if (f_.sharpV) {
          out_ += '(';
          out_ += typeName(v);
          out_ += ")(";
          fmt0x64(addr, true);
          out_ += ')';
          return;
        }
        return fmt0x64(addr, !f_.sharp);
      case 'p':
        return fmt0x64(addr, !f_.sharp);
      case 'b':
      case 'o':
      case 'd':
      case 'x':
      case 'X':
        return fmtInteger(addr, false, v, verb);
      default:
        return badVerb(v, verb);
    }
  }

  void printStruct(Object& o, char32_t verb, int depth) {
    if (f_.sharpV) out_ += structName(o);
    out_ += '{';
    const auto& fields = o.type().fields;
    Value field;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out_ += f_.sharpV ? ", " : " ";
      if (f_.plusV || f_.sharpV) {
        out_ += fields[i].name;
        out_ += ':';
      }
      fields[i].get(o, field);
      printArg(field, verb, depth + 1);
    }
    out_ += '}';
  }

  void fmt0x64(uint64_t u, bool leading0x) {
    bool sharp = f_.sharp;
    f_.sharp = leading0x;
    formatInteger(u, 16, false, 'v', kLowerDigits);
    f_.sharp = sharp;
  }

  void fmtInteger(uint64_t u, bool isSigned, const Value& v, char32_t verb) {
    switch (verb) {
      case 'v':
        if (f_.sharpV && !isSigned) return fmt0x64(u, true);
        return formatInteger(u, 10, isSigned, verb, kLowerDigits);
      case 'd':
        return formatInteger(u, 10, isSigned, verb, kLowerDigits);
      case 'b':
        return formatInteger(u, 2, isSigned, verb, kLowerDigits);
      case 'o':
      case 'O':
        return formatInteger(u, 8, isSigned, verb, kLowerDigits);
      case 'x':
        return formatInteger(u, 16, isSigned, verb, kLowerDigits);
      case 'X':
        return formatInteger(u, 16, isSigned, verb, kUpperDigits);
      case 'c': {
        std::string s;
        base::appendUtf8(s, u > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(u));
        return pad(s);
      }
      case 'q': {
        std::string s;
        base::appendUtf8(s, u > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(u));
        return pad(base::quoted(s, '\'', f_.plus));
      }
      case 'U':
        return fmtUnicode(u);
      default:
        return badVerb(v, verb);
    }
  }

  void formatInteger(uint64_t u, unsigned base, bool isSigned, char32_t verb, const char* digits) {
    bool negative = isSigned && static_cast<int64_t>(u) < 0;
    if (negative) u = 0 - u;
    // Leading zeros come from a precision (%.3d) or from the zero flag
    // with a width (%03d); with both, the width pads with blanks.
    int prec = 0;
    if (f_.precPresent) {
      prec = f_.prec;
      if (prec == 0 && u == 0) {
        bool oldZero = f_.zero;
        f_.zero = false;
        writePadding(f_.wid);
        f_.zero = oldZero;
        return;
      }
    } else if (f_.zero && f_.widPresent) {
      prec = f_.wid;
      if (negative || f_.plus || f_.space) --prec;  // room for the sign
    }
    std::string num;  // built from the right
    do {
      num += digits[u % base];
      u /= base;
    } while (u > 0);
    while (static_cast<int>(num.size()) < prec) num += '0';
    if (f_.sharp) {
      if (base == 2) num += "b0";
      if (base == 8 && num.back() != '0') num += '0';
      if (base == 16) num += digits[16], num += '0';
    }
    if (verb == 'O') num += "o0";
    if (negative)
      num += '-';
    else if (f_.plus)
      num += '+';
    else if (f_.space)
      num += ' ';
    padNoZero(std::string(num.rbegin(), num.rend()));
  }

  // U+hhhh, and with "#" the character in quotes when it prints.
  void fmtUnicode(uint64_t u) {
    char buf[32];
    int prec = f_.precPresent && f_.prec > 4 ? f_.prec : 4;
    std::snprintf(buf, sizeof buf, "U+%0*" PRIX64, prec, u);
    std::string s = buf;
    if (f_.sharp && u <= 0x10FFFF && base::printableRune(static_cast<char32_t>(u))) {
      s += " '";
      base::appendUtf8(s, static_cast<char32_t>(u));
      s += '\'';
    }
    padNoZero(s);
  }

  void fmtFloat(const Value& v, double x, char32_t verb) {
    switch (verb) {
      case 'v':
        return formatFloat(x, 'g', -1);
      case 'b':
      case 'g':
      case 'G':
      case 'x':
      case 'X':
        return formatFloat(x, static_cast<char>(verb), -1);
      case 'f':
      case 'F':
      case 'e':
      case 'E':
        return formatFloat(x, static_cast<char>(verb), 6);
      default:
        return badVerb(v, verb);
    }
  }

  void fmtComplex(const Value& v, char32_t verb) {
    switch (verb) {
      case 'v':
      case 'b':
      case 'g':
      case 'G':
      case 'x':
      case 'X':
      case 'f':
      case 'F':
      case 'e':
      case 'E': {
        bool oldPlus = f_.plus;
        out_ += '(';
        fmtFloat(v, v.real(), verb);
        f_.plus = true;  // the imaginary part always has a sign
        fmtFloat(v, v.imag(), verb);
        out_ += "i)";
        f_.plus = oldPlus;
        return;
      }
      default:
        return badVerb(v, verb);
    }
  }

  void formatFloat(double x, char verb, int prec) {
    if (f_.precPresent) prec = f_.prec;
    std::string num = "+";
    appendFloat(num, x, verb, prec);
    if (num[1] == '-' || num[1] == '+') num.erase(0, 1);
    // A blank in place of the plus sign, unless "+" is asked for too.
    if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
    // Infinities and NaN are not padded with zeros.
    if (num[1] == 'I' || num[1] == 'N') {
      if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
      return padNoZero(num);
    }
    if (f_.sharp && verb != 'b') sharpFloat(num, verb, prec);
    if (f_.plus || num[0] != '+') {
      // Zeros go between the sign and the digits.
      if (f_.zero && f_.widPresent && f_.wid > static_cast<int>(num.size())) {
        out_ += num[0];
        writePadding(f_.wid - static_cast<int>(num.size()));
        out_.append(num, 1);
        return;
      }
      return pad(num);
    }
    pad(std::string_view(num).substr(1));
  }

  // "#" keeps the point, and for g the trailing zeros up to the precision.
  static void sharpFloat(std::string& num, char verb, int prec) {
    int digits = 0;
    if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x') digits = prec == -1 ? 6 : prec;
    std::string tail;
    bool hasPoint = false, sawNonzero = false;
    for (size_t i = 1; i < num.size(); ++i) {
      char c = num[i];
      if (c == '.') {
        hasPoint = true;
      } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
        tail = num.substr(i);
        num.resize(i);
        break;
      } else {
        if (c != '0') sawNonzero = true;
        if (sawNonzero) --digits;
      }
    }
    if (!hasPoint) {
      if (num.size() == 2 && num[1] == '0') --digits;  // a lone 0 counts once
      num += '.';
    }
    if (digits > 0) num.append(static_cast<size_t>(digits), '0');
    num += tail;
  }

  void fmtString(const Value& v, char32_t verb) {
    std::string_view s = v.str();
    switch (verb) {
      case 'v':
        if (f_.sharpV) return fmtQ(s);
        return pad(truncate(s));
      case 's':
        return pad(truncate(s));
      case 'x':
        return fmtSx(s, kLowerDigits);
      case 'X':
        return fmtSx(s, kUpperDigits);
      case 'q':
        return fmtQ(s);
      default:
        return badVerb(v, verb);
    }
  }

  void fmtQ(std::string_view s) {
    s = truncate(s);
    if (f_.sharp && canBackquote(s)) {
      return pad("`" + std::string(s) + "`");
    }
    pad(base::quoted(s, '"', f_.plus));
  }

  // The bytes in hexadecimal; " " puts a blank between bytes, "#" a 0x
  // before the text (or before each byte with " ").
  void fmtSx(std::string_view s, const char* digits) {
    size_t length = s.size();
    if (f_.precPresent && static_cast<size_t>(f_.prec) < length) {
      length = static_cast<size_t>(f_.prec);
    }
    if (length == 0) {
      if (f_.widPresent) writePadding(f_.wid);
      return;
    }
    int width = 2 * static_cast<int>(length);
    if (f_.space) {
      if (f_.sharp) width *= 2;
      width += static_cast<int>(length) - 1;
    } else if (f_.sharp) {
      width += 2;
    }
    if (f_.widPresent && f_.wid > width && !f_.minus) writePadding(f_.wid - width);
    if (f_.sharp) out_ += '0', out_ += digits[16];
    for (size_t i = 0; i < length; ++i) {
      if (f_.space && i > 0) {
        out_ += ' ';
        if (f_.sharp) out_ += '0', out_ += digits[16];
      }
      unsigned char c = static_cast<unsigned char>(s[i]);
      out_ += digits[c >> 4];
      out_ += digits[c & 15];
    }
    if (f_.widPresent && f_.wid > width && f_.minus) writePadding(f_.wid - width);
  }

  std::string& out_;
  Flags f_;
  bool reordered_ = false;
  bool goodArgNum_ = true;
};

}  // namespace

void sprintf(std::string& out, std::string_view format, std::span<const Value> args) {
  Printer(out).printf(format, args);
}

void sprint(std::string& out, std::span<const Value> args) { Printer(out).print(args, false); }

void sprintln(std::string& out, std::span<const Value> args) { Printer(out).println(args); }

void sprintPrintable(std::string& out, std::span<const Value> args) {
  if (args.size() == 1 && args[0].kind() == Kind::String) {
    out += args[0].str();
    return;
  }
  Printer(out).print(args, true);
}

void printAction(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::String:
      out += v.str();
      return;
    case Kind::Int: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.integer());
      out.append(buf, r.ptr);
      return;
    }
    default:
      Printer(out).print(std::span<const Value>(&v, 1), true);
  }
}

}  // namespace tmpl::internal
