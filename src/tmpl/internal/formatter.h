#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tmpl::internal {

/// The flags, width and precision of one printf verb.
struct Flags {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  bool plusV = false, sharpV = false;  // "+" and "#" given with %v
  bool widPresent = false, precPresent = false;
  int wid = 0, prec = 0;
};

/// Writes numbers and texts into a buffer as the flags of one verb ask:
/// signs, base prefixes, leading zeros, precision and padding to the width.
class Formatter {
 public:
  static constexpr const char* kLowerDigits = "0123456789abcdefx";
  static constexpr const char* kUpperDigits = "0123456789ABCDEFX";

  explicit Formatter(std::string& out) : out_(out) {}

  /// The flags of the verb being written.
  Flags flags;

  std::string& out() { return out_; }

  /// `n` blanks, or zeros with the zero flag.
  void writePadding(int n);
  /// The text padded to the width on the side the flags ask.
  void pad(std::string_view s);
  /// The same, with blanks even under the zero flag.
  void padNoZero(std::string_view s);
  /// The text cut to the precision, counted in characters.
  std::string_view truncate(std::string_view s) const;

  /// An integer in base 2, 8, 10 or 16 (`digits` gives the case of hex
  /// digits); `verb` 'O' asks for the 0o prefix.
  void fmtInteger(uint64_t u, unsigned base, bool isSigned, char32_t verb, const char* digits);
  /// A number in hexadecimal, with 0x when `leading0x`.
  void fmt0x64(uint64_t u, bool leading0x);
  /// The character of a code point (U+FFFD past the last one).
  void fmtC(uint64_t c);
  /// The character of a code point in single quotes, escaped as needed.
  void fmtQc(uint64_t c);
  /// U+hhhh, and with "#" the character in quotes when it prints.
  void fmtUnicode(uint64_t u);
  /// A float in form `verb` (b, e, E, f, F, g, G, x, X) with `prec` digits,
  /// or the fewest that read back when `prec` is negative.
  void fmtFloat(double x, char verb, int prec);
  /// A text cut to the precision.
  void fmtS(std::string_view s);
  /// A text in double quotes (back quotes with "#" where it can be).
  void fmtQ(std::string_view s);
  /// The bytes of a text in hexadecimal; " " puts a blank between bytes, "#"
  /// a 0x before the text (or before each byte with " ").
  void fmtSx(std::string_view s, const char* digits);

 private:
  std::string& out_;
};

}  // namespace tmpl::internal
