// printf, print and println for the values templates have: the verbs, flags,
// widths, precisions and argument indexes, and the texts that report a
// mistake in the format instead of failing.
#include <charconv>

#include "base/utf8.h"
#include "tmpl/internal/format.h"
#include "tmpl/internal/formatter.h"

namespace tmpl::internal {
namespace {

constexpr int kTooLarge = 1000000;  // widths and precisions beyond are refused
constexpr const char* kLowerDigits = Formatter::kLowerDigits;
constexpr const char* kUpperDigits = Formatter::kUpperDigits;

bool isNil(const Value& v) { return v.kind() == Kind::Nil || v.kind() == Kind::NilInterface; }

// An object's type name without the pointer mark: the name of what it points to.
std::string_view structName(const Object& o) {
  std::string_view name = o.type().name;
  if (name.starts_with('*')) name.remove_prefix(1);
  return name;
}

// Appends to one string in two ways: plain pieces directly through out_, and values through fmt_,
// which applies the flags, width and precision. Flags are shared by all nested calls, so whatever
// printf() reads for a verb also holds for the fields of an object.
class Printer {
 public:
  explicit Printer(std::string& out) : out_(out), fmt_(out) {}

  void printf(std::string_view format, std::span<const Value> args) {
    size_t argNum = 0;
    bool afterIndex = false;  // the last item of the format was an index like [3]
    reordered_ = false;
    const size_t end = format.size();
    for (size_t i = 0; i < end;) {
      // Cleared by any bad index within this verb and looked at once the verb is known, so the
      // whole item is skipped before the mistake is reported.
      goodArgNum_ = true;
      size_t lasti = i;
      while (i < end && format[i] != '%') ++i;
      out_.append(format.substr(lasti, i - lasti));
      if (i >= end) break;
      ++i;
      f_ = Flags{};
      // Flags may come in any order and repeat. "-" wins over "0" both ways round: "%-05d" and
      // "%0-5d" pad with blanks on the right.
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
      // An index can stand before the width, the precision or the verb. This one belongs to
      // whichever comes next, such as the "*" in "%[3]*d".
      argNumber(argNum, format, i, args.size(), afterIndex);
      if (i < end && format[i] == '*') {
        ++i;
        f_.widPresent = intFromArg(args, argNum, f_.wid);
        if (!f_.widPresent) out_ += "%!(BADWIDTH)";
        // A negative width means left alignment: -5 for "%*d" acts like "%-5d".
        if (f_.wid < 0) f_.wid = -f_.wid, f_.minus = true, f_.zero = false;
        // The "*" has used up the index, so the verb may have another one.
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
          // Unlike a width, a negative precision is refused and reported.
          if (f_.prec < 0) f_.prec = 0, f_.precPresent = false;
          if (!f_.precPresent) out_ += "%!(BADPREC)";
          afterIndex = false;
        } else {
          i = parseNum(format, i, end, f_.prec, f_.precPresent);
          // A dot without digits means precision 0, as in "%.f".
          if (!f_.precPresent) f_.prec = 0, f_.precPresent = true;
        }
      }
      if (!afterIndex) argNumber(argNum, format, i, args.size(), afterIndex);
      // The format ended within an item, as in "%5". Leftover arguments are still reported below.
      if (i >= end) {
        out_ += "%!(NOVERB)";
        break;
      }
      char32_t verb = static_cast<unsigned char>(format[i]);
      size_t size = 1;
      if (verb >= 0x80) {
        size = base::decodeUtf8(format.substr(i), verb);
        // A malformed byte counts as one replacement character, so the loop moves on by at least
        // one byte.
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
        // With 'v', "#" and "+" choose a form for the whole value and not a prefix or sign for
        // each number. They move to flags of their own, so "%+v" writes an object as "&{A:1 B:2}"
        // without signs before 1 and 2.
        if (verb == 'v') {
          f_.sharpV = f_.sharp, f_.sharp = false;
          f_.plusV = f_.plus, f_.plus = false;
        }
        printArg(args[argNum++], verb);
      }
    }
    // Arguments left over, unless they were taken out of order.
    if (!reordered_ && argNum < args.size()) {
      // The leftovers must not take on the flags or width of the last verb.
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
      // Counts as a text, so it gets no blanks around it. For "a", 1, 2, "b" the result is "a1
      // 2b": only 1 and 2 have a blank between them.
      bool noValue = printable && isNil(v);
      bool isString = v.kind() == Kind::String || noValue;
      if (i > 0 && !isString && !prevString) out_ += ' ';
      if (noValue) {
        out_ += "<no value>";
      } else if (printable && v.kind() == Kind::Object) {
        // Called directly to leave out the "&" that printObject() would put in front. Objects in
        // the fields still come out as addresses.
        printStruct(*v.object(), 'v', 0);
      } else {
        printArg(v, 'v');
      }
      prevString = isString;
    }
  }

  void println(std::span<const Value> args) {
    for (size_t i = 0; i < args.size(); ++i) {
      // Unlike print(), this puts a blank between texts as well.
      if (i > 0) out_ += ' ';
      printArg(args[i], 'v');
    }
    out_ += '\n';
  }

 private:
  // An explicit argument index "[n]" at format[i]: takes it, and moves i
  // past it.
  void argNumber(size_t& argNum, std::string_view format, size_t& i, size_t numArgs, bool& found) {
    // `found` tells that a well-formed index was read, even one out of range. Whether it can be
    // used is told by goodArgNum_.
    found = false;
    if (i >= format.size() || format[i] != '[') return;
    reordered_ = true;
    size_t close = format.find(']', i + 1);
    // Without a closing bracket only the "[" is skipped, so "%[d" goes on to the verb and gives
    // "%!d(BADINDEX)".
    if (format.size() - i < 3 || close == std::string_view::npos) {
      goodArgNum_ = false;
      ++i;
      return;
    }
    int index;
    bool ok;
    size_t after = parseNum(format, i + 1, close, index, ok);
    i = close + 1;
    // The digits must fill the brackets: "[2x]" and "[ ]" are bad, but have been skipped as a
    // whole.
    if (!ok || after != close) {
      goodArgNum_ = false;
      return;
    }
    found = true;
    if (index >= 1 && static_cast<size_t>(index) <= numArgs) {
      // Indexes count from 1, so "[3]" selects args[2], and the verbs after it go on from there.
      argNum = static_cast<size_t>(index) - 1;
    } else {
      goodArgNum_ = false;
    }
  }

  static size_t parseNum(std::string_view s, size_t i, size_t end, int& num, bool& present) {
    num = 0, present = false;
    for (; i < end && s[i] >= '0' && s[i] <= '9'; ++i) {
      // Checked before multiplying, so num cannot overflow. Returning `end` gives up on the rest
      // of the format, and printf() then reports a missing verb. Without digits, i comes back
      // unchanged and `present` is false.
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
    // The argument is used up even if it is no usable number, so the verb takes the one after it.
    // On failure num stays 0.
    const Value& v = args[argNum++];
    int64_t n;
    if (v.kind() == Kind::Int)
      n = v.integer();
    else if (v.kind() == Kind::Uint && v.uinteger() <= INT64_MAX)
      n = static_cast<int64_t>(v.uinteger());
    else
      return false;
    if (n > kTooLarge || n < -kTooLarge) return false;
    // The range check above makes this conversion exact.
    num = static_cast<int>(n);
    return true;
  }

  // Writes texts such as "%!d(MISSING)", with the verb encoded again as UTF-8.
  void badArg(char32_t verb, std::string_view what) {
    out_ += "%!";
    base::appendUtf8(out_, verb);
    out_ += what;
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
      // Does not come back here, because 'v' is accepted for every kind of value.
      printArg(v, 'v');
    }
    out_ += ')';
  }

  void printArg(const Value& v, char32_t verb, int depth = 0) {
    // Handled before the switch, so the kinds below have a value to read. Other verbs than 'T' and
    // 'v' are reported as mistakes.
    if (isNil(v)) {
      if (verb == 'T' || verb == 'v') return fmt_.pad("<nil>");
      return badVerb(v, verb);
    }
    // Shortened to the precision first and padded to the width after.
    if (verb == 'T') return fmt_.pad(fmt_.truncate(typeName(v)));
    switch (v.kind()) {
      case Kind::Bool:
        if (verb == 't' || verb == 'v') return fmt_.pad(v.boolean() ? "true" : "false");
        return badVerb(v, verb);
      case Kind::Int:
        // The conversion keeps the bits, and the flag tells the formatter to read them as signed.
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
    // Only the outermost object is opened. Objects in its fields print as addresses, so objects
    // that refer to each other cannot cause endless recursion.
    if (depth == 0 && verb != 'p') {
      out_ += '&';
      // The verb is passed on to each field, so "%d" writes an object with fields 1 and 2 as "&{1
      // 2}".
      return printStruct(*v.object(), verb, 1);
    }
    auto addr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v.object()));
    switch (verb) {
      case 'v':
        if (f_.sharpV) {
          out_ += '(';
          out_ += typeName(v);
          out_ += ")(";
          fmt_.fmt0x64(addr, true);
          out_ += ')';
          return;
        }
        return fmt_.fmt0x64(addr, !f_.sharp);
      case 'p':
        // "#" works the other way round here: it takes the leading 0x away.
        return fmt_.fmt0x64(addr, !f_.sharp);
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
      // The greater depth makes printObject() write an address for an object held in a field.
      printArg(field, verb, depth + 1);
    }
    out_ += '}';
  }

  // The original value is passed along for badVerb(), which needs its type.
  void fmtInteger(uint64_t u, bool isSigned, const Value& v, char32_t verb) {
    switch (verb) {
      case 'v':
        // In this form unsigned integers are written in hexadecimal with 0x, while signed ones
        // stay decimal.
        if (f_.sharpV && !isSigned) return fmt_.fmt0x64(u, true);
        return fmt_.fmtInteger(u, 10, isSigned, verb, kLowerDigits);
      case 'd':
        return fmt_.fmtInteger(u, 10, isSigned, verb, kLowerDigits);
      case 'b':
        return fmt_.fmtInteger(u, 2, isSigned, verb, kLowerDigits);
      case 'o':
      case 'O':
        return fmt_.fmtInteger(u, 8, isSigned, verb, kLowerDigits);
      case 'x':
        return fmt_.fmtInteger(u, 16, isSigned, verb, kLowerDigits);
      case 'X':
        return fmt_.fmtInteger(u, 16, isSigned, verb, kUpperDigits);
      case 'c':
        return fmt_.fmtC(u);
      case 'q':
        return fmt_.fmtQc(u);
      case 'U':
        return fmt_.fmtUnicode(u);
      default:
        return badVerb(v, verb);
    }
  }

  void fmtFloat(const Value& v, double x, char32_t verb) {
    switch (verb) {
      case 'v':
        return fmt_.fmtFloat(x, 'g', -1);
      case 'b':
      case 'g':
      case 'G':
      case 'x':
      case 'X':
        return fmt_.fmtFloat(x, static_cast<char>(verb), -1);
      case 'f':
      case 'F':
      case 'e':
      case 'E':
        return fmt_.fmtFloat(x, static_cast<char>(verb), 6);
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
        // Both parts go through the shared flags, so the sign forced for the second must be
        // undone, or later fields of the same object would get one too. 1 and 2 give "(1+2i)".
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

  void fmtString(const Value& v, char32_t verb) {
    std::string_view s = v.str();
    switch (verb) {
      case 'v':
        if (f_.sharpV) return fmt_.fmtQ(s);
        return fmt_.fmtS(s);
      case 's':
        return fmt_.fmtS(s);
      case 'x':
        return fmt_.fmtSx(s, kLowerDigits);
      case 'X':
        return fmt_.fmtSx(s, kUpperDigits);
      case 'q':
        return fmt_.fmtQ(s);
      default:
        return badVerb(v, verb);
    }
  }

  std::string& out_;
  Formatter fmt_;
  // Another name for the formatter's own flags, so setting one here takes effect there. A copied
  // Printer would still refer to the flags of the first.
  Flags& f_ = fmt_.flags;
  bool reordered_ = false;
  bool goodArgNum_ = true;
};

}  // namespace

// Appends to `out` and keeps what it already holds. The new Printer starts with default flags.
void sprintf(std::string& out, std::string_view format, std::span<const Value> args) {
  Printer(out).printf(format, args);
}

void sprint(std::string& out, std::span<const Value> args) { Printer(out).print(args, false); }

void sprintln(std::string& out, std::span<const Value> args) { Printer(out).println(args); }

void sprintPrintable(std::string& out, std::span<const Value> args) {
  // A single text needs neither blanks nor padding and is appended as it is.
  if (args.size() == 1 && args[0].kind() == Kind::String) {
    out += args[0].str();
    return;
  }
  Printer(out).print(args, true);
}

// Texts and signed integers are written without setting up a Printer. The rest goes through the
// printable form, where nil becomes "<no value>".
void printAction(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::String:
      out += v.str();
      return;
    case Kind::Int: {
      // The longest result, the lowest 64-bit integer, takes 20 characters, so the buffer is large
      // enough and the error code needs no check.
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
