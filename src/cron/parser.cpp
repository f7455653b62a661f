/*
 * Turns the text of a schedule into an object that can tell its next firing time. Text that starts
 * with "@" is matched against fixed descriptors; the rest is cut at blanks into five or six
 * fields, each field at commas into parts, and the masks of the parts are ORed together. A mask
 * holds the allowed values in its low bits and starBit on top, which the day matching behind
 * SpecSchedule::Next reads. The helper that finds a problem logs it, and callers pass the error up
 * without logging again.
 */
#include "cron/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/proclog.h"
#include "base/quote.h"
#include "cron/duration.h"

namespace cron {

namespace {

using Name = std::pair<std::string_view, int>;

/// The values a field may take and the names that stand for them.
struct Bounds {
  // Both ends are inclusive and must lie in 0 to 62, since a value is a bit position and bit 63 is
  // starBit.
  std::int64_t min;
  std::int64_t max;
  std::span<const Name> names;
};

constexpr std::array<Name, 12> kMonthNames{{{"jan", 1},
                                            {"feb", 2},
                                            {"mar", 3},
                                            {"apr", 4},
                                            {"may", 5},
                                            {"jun", 6},
                                            {"jul", 7},
                                            {"aug", 8},
                                            {"sep", 9},
                                            {"oct", 10},
                                            {"nov", 11},
                                            {"dec", 12}}};
constexpr std::array<Name, 7> kDayNames{
    {{"sun", 0}, {"mon", 1}, {"tue", 2}, {"wed", 3}, {"thu", 4}, {"fri", 5}, {"sat", 6}}};

constexpr Bounds kSeconds{0, 59, {}};
constexpr Bounds kMinutes{0, 59, {}};
constexpr Bounds kHours{0, 23, {}};
constexpr Bounds kDom{1, 31, {}};
constexpr Bounds kMonths{1, 12, kMonthNames};
// Sunday is only 0 here, so 7 is rejected as above the maximum, and "fri-sun" fails because 5 lies
// beyond 0.
constexpr Bounds kDow{0, 6, kDayNames};

// Every parse problem is reported to the process log as it is found.
tl::unexpected<base::Error> parseFailure(std::string message) {
  base::plog(message);
  return base::fail(std::move(message));
}

// A decimal integer with an optional sign; the error is the conversion's own.
base::Result<std::int64_t> toInt(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return base::fail("parsing " + base::quoted(s) + ": invalid syntax");
  std::uint64_t value = 0;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : INT64_MAX;
  for (char c : digits) {
    if (c < '0' || c > '9') return base::fail("parsing " + base::quoted(s) + ": invalid syntax");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value * 10 + digit cannot pass the limit. For INT64_MAX and
    // digit 8 the bound is 922337203685477579, so 9223372036854775808 is refused, while with a
    // minus sign it still fits.
    if (value > (limit - digit) / 10) {
      return base::fail("parsing " + base::quoted(s) + ": value out of range");
    }
    value = value * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

base::Result<std::int64_t> mustParseInt(std::string_view value, std::string_view part) {
  auto n = toInt(value);
  if (!n) {
    return parseFailure(fmt::format("Failed to parse int from {}: {}", value, n.error().text()));
  }
  if (*n < 0) return parseFailure(fmt::format("Negative number ({}) not allowed: {}", *n, part));
  return *n;
}

// Names match whole and in any letter case: "MON" gives 1 in the day-of-week field, while "monday"
// falls through to the number parser and fails there.
base::Result<std::int64_t> parseIntOrName(std::string_view value, const Bounds& r,
                                          std::string_view part) {
  std::string lower(value);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, number] : r.names) {
    if (name == lower) return number;
  }
  return mustParseInt(value, part);
}

// Sets bit low and every step-th bit up to high: 10, 30 and 15 set bits 10 and 25. Needs a step
// above 0 and both ends within 0 to 63, which getRange checks first.
std::uint64_t getBits(std::int64_t low, std::int64_t high, std::int64_t step) {
  std::uint64_t bits = 0;
  for (std::int64_t v = low; v <= high; v += step) {
    bits |= std::uint64_t{1} << v;
    // A step may be as large as INT64_MAX, so the distance left is compared before v += step could
    // overflow.
    if (step > high - v) break;
  }
  return bits;
}

// Yields at least one part, so element 0 exists even for empty text; adjacent separators give
// empty parts. The views point into s and must not outlive its characters.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// One part of a field: "*", "?", a value or low-high, each with an optional /step.
base::Result<std::uint64_t> getRange(std::string_view part, const Bounds& r) {
  const std::vector<std::string_view> rangeAndStep = split(part, '/');
  const std::vector<std::string_view> lowAndHigh = split(rangeAndStep[0], '-');
  if (lowAndHigh.size() > 2) return parseFailure(fmt::format("Too many hyphens: {}", part));
  if (rangeAndStep.size() > 2) return parseFailure(fmt::format("Too many slashes: {}", part));

  std::int64_t low = r.min;
  std::int64_t high = r.max;
  std::uint64_t star = 0;
  if (rangeAndStep[0] == "*" || rangeAndStep[0] == "?") {
    star = starBit;
  } else {
    auto first = parseIntOrName(lowAndHigh[0], r, part);
    if (!first) return base::fail(first.error());
    low = high = *first;
    if (lowAndHigh.size() == 2) {
      auto last = parseIntOrName(lowAndHigh[1], r, part);
      if (!last) return base::fail(last.error());
      high = *last;
    }
  }

  // In the minutes field "5/20" gives 5, 25 and 45, while "5-30/20" keeps its own end and gives 5
  // and 25.
  std::int64_t step = 1;
  if (rangeAndStep.size() == 2) {
    auto n = mustParseInt(rangeAndStep[1], part);
    if (!n) return base::fail(n.error());
    if (*n == 0) return parseFailure(fmt::format("Step of zero not allowed: {}", part));
    step = *n;
    // "N/step" runs from N to the field's maximum.
    if (lowAndHigh.size() == 1) high = r.max;
  }

  if (low < r.min) {
    return parseFailure(
        fmt::format("Beginning of range ({}) below minimum ({}): {}", low, r.min, part));
  }
  if (high > r.max) {
    return parseFailure(fmt::format("End of range ({}) above maximum ({}): {}", high, r.max, part));
  }
  if (low > high) {
    return parseFailure(
        fmt::format("Beginning of range ({}) beyond end of range ({}): {}", low, high, part));
  }
  return getBits(low, high, step) | star;
}

// A field is parts joined by ","; empty parts are skipped.
base::Result<std::uint64_t> getField(std::string_view field, const Bounds& r) {
  std::uint64_t bits = 0;
  for (std::string_view part : split(field, ',')) {
    if (part.empty()) continue;
    auto partBits = getRange(part, r);
    if (!partBits) return partBits;
    bits |= *partBits;
  }
  return bits;
}

// The star matters in the day fields. Without it a full mask would count as a restriction matched
// as an alternative and let every day through, so "@weekly" would fire daily instead of on
// Sundays.
std::uint64_t all(const Bounds& r) { return getBits(r.min, r.max, 1) | starBit; }
std::uint64_t one(std::int64_t value) { return std::uint64_t{1} << value; }

std::shared_ptr<SpecSchedule> fixedSpec(std::uint64_t dom, std::uint64_t month, std::uint64_t dow,
                                        std::uint64_t hour) {
  auto s = std::make_shared<SpecSchedule>();
  s->Second = one(0);
  s->Minute = one(0);
  s->Hour = hour;
  s->Dom = dom;
  s->Month = month;
  s->Dow = dow;
  return s;
}

// Descriptors match exactly, with case and blanks: "@Daily" ends as unrecognized.
base::Result<std::shared_ptr<Schedule>> parseDescriptor(std::string_view spec) {
  if (spec == "@yearly" || spec == "@annually") {
    return fixedSpec(one(1), one(1), all(kDow), one(0));
  }
  if (spec == "@monthly") return fixedSpec(one(1), all(kMonths), all(kDow), one(0));
  if (spec == "@weekly") return fixedSpec(all(kDom), all(kMonths), one(0), one(0));
  if (spec == "@daily" || spec == "@midnight") {
    return fixedSpec(all(kDom), all(kMonths), all(kDow), one(0));
  }
  if (spec == "@hourly") return fixedSpec(all(kDom), all(kMonths), all(kDow), all(kHours));

  constexpr std::string_view every = "@every ";
  if (spec.starts_with(every)) {
    auto d = parseDuration(spec.substr(every.size()));
    if (!d) {
      return parseFailure(fmt::format("Failed to parse duration {}: {}", spec, d.error().text()));
    }
    auto s = std::make_shared<ConstantDelaySchedule>();
    // The cast drops the fraction and the maximum lifts anything below one second, so "1.9s",
    // "500ms" and "-5m" each give a delay of 1 second.
    s->Delay =
        std::max(std::chrono::duration_cast<std::chrono::seconds>(*d), std::chrono::seconds(1));
    return s;
  }
  return parseFailure(fmt::format("Unrecognized descriptor: {}", spec));
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::vector<std::string_view> fields(std::string_view spec) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < spec.size()) {
    while (i < spec.size() && isSpace(spec[i])) ++i;
    size_t start = i;
    while (i < spec.size() && !isSpace(spec[i])) ++i;
    if (i > start) out.push_back(spec.substr(start, i - start));
  }
  return out;
}

}  // namespace

base::Result<std::shared_ptr<Schedule>> Parse(std::string_view spec) {
  if (spec.empty()) return parseFailure("Empty spec string");
  if (spec[0] == '@') return parseDescriptor(spec);

  std::vector<std::string_view> f = fields(spec);
  if (f.size() < 5 || f.size() > 6) {
    return parseFailure(fmt::format("Expected 5 or 6 fields, found {}: {}", f.size(), spec));
  }
  // A missing day of week becomes "*", whose star leaves the day of month to decide: "0 30 9 1 *"
  // fires on the first of each month at 09:30:00.
  if (f.size() == 5) f.push_back("*");

  // Must keep the order of the fields in the text, which is also the order in which the masks are
  // stored below.
  const std::array<const Bounds*, 6> bounds{&kSeconds, &kMinutes, &kHours, &kDom, &kMonths, &kDow};
  std::array<std::uint64_t, 6> masks{};
  for (size_t i = 0; i < masks.size(); ++i) {
    auto mask = getField(f[i], *bounds[i]);
    if (!mask) return base::fail(mask.error());
    masks[i] = *mask;
  }
  auto s = std::make_shared<SpecSchedule>();
  s->Second = masks[0];
  s->Minute = masks[1];
  s->Hour = masks[2];
  s->Dom = masks[3];
  s->Month = masks[4];
  s->Dow = masks[5];
  return s;
}

}  // namespace cron
