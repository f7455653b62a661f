/*
 * Turns text such as "1h30m" or "-1.5s" into nanoseconds. After an optional sign, each round of
 * the loop takes one number with its unit and adds it to an unsigned total; the sign is applied
 * only at the end. Errors quote the whole original text.
 */
#include "cron/duration.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "base/quote.h"

namespace cron {

namespace {

using base::quoted;

constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // magnitude of the most negative value

constexpr std::array<std::pair<std::string_view, std::uint64_t>, 8> kUnits{{
    {"ns", 1},
    {"us", 1'000},
    {"\xC2\xB5s", 1'000},  // U+00B5 micro sign
    {"\xCE\xBCs", 1'000},  // U+03BC Greek small letter mu
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

base::Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  const std::string_view orig = text;
  auto invalid = [&] { return base::fail("invalid duration " + base::quoted(orig)); };

  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Zero alone may go without a unit, signed or not; "00" still fails for want of one.
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return invalid();

  std::uint64_t total = 0;
  while (!text.empty()) {
    if (!isDigit(text[0]) && text[0] != '.') return invalid();

    std::uint64_t whole = 0;
    size_t i = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      // Checked before multiplying, so that the product plus a digit cannot wrap around 64 bits.
      if (whole > kLimit / 10) return invalid();
      whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
      if (whole > kLimit) return invalid();
    }
    const bool hadWhole = i > 0;

    // Fraction digits beyond what 64 bits hold are too small to matter.
    std::uint64_t fraction = 0;
    std::uint64_t scale = 1;
    bool hadFraction = false;
    if (i < text.size() && text[i] == '.') {
      for (++i; i < text.size() && isDigit(text[i]); ++i) {
        hadFraction = true;
        // Later digits are skipped but still consumed. For ".25", fraction is 25 and scale 100.
        if (scale <= UINT64_MAX / 10) {
          fraction = fraction * 10 + static_cast<std::uint64_t>(text[i] - '0');
          scale *= 10;
        }
      }
    }
    // Refuses a lone point, while "1.s" and ".5s" pass.
    if (!hadWhole && !hadFraction) return invalid();

    // The unit runs up to the next digit or point, so the "-" in "1h-30m" becomes part of an
    // unknown unit.
    size_t unitEnd = i;
    while (unitEnd < text.size() && text[unitEnd] != '.' && !isDigit(text[unitEnd])) ++unitEnd;
    const std::string_view unitText = text.substr(i, unitEnd - i);
    if (unitText.empty()) return base::fail("missing unit in duration " + base::quoted(orig));
    std::uint64_t unit = 0;
    for (const auto& [name, nanos] : kUnits) {
      if (name == unitText) unit = nanos;
    }
    if (unit == 0) {
      return base::fail("unknown unit " + base::quoted(unitText) + " in duration " +
                        base::quoted(orig));
    }

    if (whole > kLimit / unit) return invalid();
    // 128 bits, because fraction times unit can exceed 64. "1.5h" gives 3.6e12 + 5 * 3.6e12 / 10 =
    // 5.4e12; anything below a nanosecond is cut off.
    unsigned __int128 value = static_cast<unsigned __int128>(whole) * unit;
    value += static_cast<unsigned __int128>(fraction) * unit / scale;
    value += total;
    if (value > kLimit) return invalid();
    total = static_cast<std::uint64_t>(value);
    text.remove_prefix(unitEnd);
  }

  // Only a negative value may reach 2^63; the positive range ends one lower.
  if (!negative && total > kLimit - 1) return invalid();
  // Negated while unsigned, since 2^63 has no positive signed counterpart to negate.
  const std::int64_t signedTotal =
      negative ? static_cast<std::int64_t>(0 - total) : static_cast<std::int64_t>(total);
  return std::chrono::nanoseconds(signedTotal);
}

}  // namespace cron
