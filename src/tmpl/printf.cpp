// Go's fmt.Sprintf and fmt.Sprint for the values templates have.
#include <cinttypes>
#include <cstdio>

#include "base/quote.h"
#include "base/utf8.h"
#include "tmpl/internal/builtins.h"

namespace tmpl::internal {
namespace {

constexpr int kTooLarge = 1000000;  // widths and precisions beyond are refused

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

struct Flags {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  bool widPresent = false, precPresent = false;
  int wid = 0, prec = 0;
};

class Printer {
 public:
  explicit Printer(std::string& out) : out_(out) {}

  void printf(std::string_view format, std::span<const Value> args) {
    size_t argNum = 0;
    size_t end = format.size();
    for (size_t i = 0; i < end;) {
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
          f_.zero = !f_.minus;
        else if (c == '+')
          f_.plus = true;
        else if (c == '-')
          f_.minus = true, f_.zero = false;
        else if (c == ' ')
          f_.space = true;
        else
          break;
      }
      if (i < end && format[i] == '*') {
        ++i;
        f_.widPresent = intFromArg(args, argNum, f_.wid);
        if (!f_.widPresent) out_ += "%!(BADWIDTH)";
        if (f_.wid < 0) f_.wid = -f_.wid, f_.minus = true, f_.zero = false;
      } else {
        i = parseNum(format, i, f_.wid, f_.widPresent);
      }
      if (i + 1 < end && format[i] == '.') {
        ++i;
        if (format[i] == '*') {
          ++i;
          f_.precPresent = intFromArg(args, argNum, f_.prec);
          if (f_.prec < 0) f_.prec = 0, f_.precPresent = false;
          if (!f_.precPresent) out_ += "%!(BADPREC)";
        } else {
          i = parseNum(format, i, f_.prec, f_.precPresent);
          if (!f_.precPresent) f_.prec = 0, f_.precPresent = true;
        }
      }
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
        out_ += '%';
      } else if (argNum >= args.size()) {
        out_ += "%!";
        base::appendUtf8(out_, verb);
        out_ += "(MISSING)";
      } else {
        printArg(args[argNum++], verb);
      }
    }
    if (argNum < args.size()) {
      f_ = Flags{};
      out_ += "%!(EXTRA ";
      for (size_t k = argNum; k < args.size(); ++k) {
        if (k > argNum) out_ += ", ";
        if (args[k].kind() == Kind::Nil) {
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

 private:
  static size_t parseNum(std::string_view s, size_t i, int& num, bool& present) {
    num = 0, present = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (num > kTooLarge) {
        num = 0, present = false;
        return s.size();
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

  void badVerb(const Value& v, char32_t verb) {
    out_ += "%!";
    base::appendUtf8(out_, verb);
    out_ += '(';
    if (v.kind() == Kind::Nil) {
      out_ += "<nil>";
    } else {
      out_ += typeName(v);
      out_ += '=';
      printArg(v, 'v');
    }
    out_ += ')';
  }

  void printArg(const Value& v, char32_t verb) {
    if (verb == 'T') return pad(typeName(v));
    switch (v.kind()) {
      case Kind::Nil:
        if (verb == 'v') return pad("<nil>");
        return badVerb(v, verb);
      case Kind::Bool:
        if (verb == 't' || verb == 'v') return pad(v.boolean() ? "true" : "false");
        return badVerb(v, verb);
      case Kind::Int:
        return fmtInteger(static_cast<uint64_t>(v.integer()), true, v, verb);
      case Kind::Uint:
        return fmtInteger(v.uinteger(), false, v, verb);
      case Kind::Float:
        return fmtFloat(v, verb);
      case Kind::String:
        return fmtString(v, verb);
      case Kind::Object: {
        if (verb != 'v' && verb != 's') return badVerb(v, verb);
        std::string s;
        appendValue(s, v);
        return pad(s);
      }
    }
  }

  void fmtInteger(uint64_t u, bool isSigned, const Value& v, char32_t verb) {
    int base;
    const char* digits = "0123456789abcdefx";
    switch (verb) {
      case 'v':
      case 'd':
        base = 10;
        break;
      case 'b':
        base = 2;
        break;
      case 'o':
      case 'O':
        base = 8;
        break;
      case 'x':
        base = 16;
        break;
      case 'X':
        base = 16, digits = "0123456789ABCDEFX";
        break;
      case 'c': {
        std::string s;
        base::appendUtf8(s, u > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(u));
        return pad(s);
      }
      case 'q': {
        std::string s;
        base::appendUtf8(s, u > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(u));
        std::string q = base::quoted(s);
        if (s == "'") q = "\"\\'\"";
        if (s == "\"") q = "\"\"\"";
        q.front() = '\'', q.back() = '\'';
        return pad(q);
      }
      case 'U': {
        char buf[32];
        std::snprintf(buf, sizeof buf, "U+%04" PRIX64, u);
        std::string s = buf;
        if (f_.sharp && u <= 0x10FFFF) {
          s += " '";
          base::appendUtf8(s, static_cast<char32_t>(u));
          s += '\'';
        }
        return pad(s);
      }
      default:
        return badVerb(v, verb);
    }
    bool negative = isSigned && static_cast<int64_t>(u) < 0;
    if (negative) u = 0 - u;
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
    } else if (f_.zero && !f_.minus && f_.widPresent) {
      prec = f_.wid;
      if (negative || f_.plus || f_.space) --prec;
    }
    std::string num;
    do {
      num += digits[u % static_cast<uint64_t>(base)];
      u /= static_cast<uint64_t>(base);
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
    std::string s(num.rbegin(), num.rend());
    bool oldZero = f_.zero;
    f_.zero = false;
    pad(s);
    f_.zero = oldZero;
  }

  void fmtFloat(const Value& v, char32_t verb) {
    double x = v.real();
    std::string num;
    bool shortest = !f_.precPresent;
    int prec = f_.prec;
    switch (verb) {
      case 'v':
      case 'g':
      case 'G':
        if (shortest) {
          appendFloat(num, x);
          if (verb == 'G') {
            for (char& c : num) c = c == 'e' ? 'E' : c;
          }
          break;
        }
        num = cformat(verb == 'G' ? 'G' : 'g', prec, x);
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
        num = cformat(static_cast<char>(verb), shortest ? 6 : prec, x);
        break;
      default:
        return badVerb(v, verb);
    }
    if (num == "nan" || num == "NaN") num = "NaN";
    if (num == "inf" || num == "INF") num = "+Inf";
    if (num == "-inf" || num == "-INF") num = "-Inf";
    if (num[0] != '-' && num[0] != '+') num.insert(num.begin(), '+');
    if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
    if (num[1] == 'I' || num[1] == 'N') {
      bool oldZero = f_.zero;
      f_.zero = false;
      if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
      pad(num);
      f_.zero = oldZero;
      return;
    }
    if (f_.plus || num[0] != '+') {
      if (f_.zero && !f_.minus && f_.widPresent && f_.wid > static_cast<int>(num.size())) {
        out_ += num[0];
        writePadding(f_.wid - static_cast<int>(num.size()));
        out_.append(num, 1);
        return;
      }
      return pad(num);
    }
    pad(std::string_view(num).substr(1));
  }

  static std::string cformat(char verb, int prec, double x) {
    char spec[8] = {'%', '.', '*', verb, 0};
    int n = std::snprintf(nullptr, 0, spec, prec, x);
    std::string s(static_cast<size_t>(n), '\0');
    std::snprintf(s.data(), s.size() + 1, spec, prec, x);
    return s;
  }

  void fmtString(const Value& v, char32_t verb) {
    std::string_view s = v.str();
    if (f_.precPresent && (verb == 's' || verb == 'v' || verb == 'q')) {
      size_t runes = 0, i = 0;
      for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 &&
            runes++ == static_cast<size_t>(f_.prec))
          break;
      }
      s = s.substr(0, i);
    }
    switch (verb) {
      case 'v':
      case 's':
        return pad(s);
      case 'q':
        return pad(base::quoted(s));
      case 'x':
      case 'X': {
        const char* digits = verb == 'x' ? "0123456789abcdefx" : "0123456789ABCDEFX";
        size_t length = s.size();
        if (f_.precPresent && static_cast<size_t>(f_.prec) < length)
          length = static_cast<size_t>(f_.prec);
        std::string h;
        for (size_t i = 0; i < length; ++i) {
          if (f_.space && i > 0) h += ' ';
          if (f_.sharp && (f_.space || i == 0)) h += '0', h += digits[16];
          unsigned char c = static_cast<unsigned char>(s[i]);
          h += digits[c >> 4];
          h += digits[c & 15];
        }
        return pad(h);
      }
      default:
        return badVerb(v, verb);
    }
  }

  std::string& out_;
  Flags f_;
};

}  // namespace

void sprintf(std::string& out, std::string_view format, std::span<const Value> args) {
  Printer(out).printf(format, args);
}

void sprint(std::string& out, std::span<const Value> args) {
  bool prevString = false;
  for (size_t i = 0; i < args.size(); ++i) {
    bool isString = args[i].kind() == Kind::String;
    if (i > 0 && !isString && !prevString) out += ' ';
    appendValue(out, args[i]);
    prevString = isString;
  }
}

}  // namespace tmpl::internal
