#include "ftp/parse.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "ftp/reply.h"
#include "ftp/scanner.h"

namespace ftp {

const base::Error errUnsupportedListLine("Unsupported LIST line");

namespace {

using namespace std::chrono;

const base::Error errUnknownListEntryType("Unknown entry type");
const base::Error errInvalidYear("Invalid year format in time string");

base::Error timeError(std::string_view value) {
  return base::Error(fmt::format("parsing time \"{}\": not a valid date and time", value));
}

// The value of a run of decimal digits, or nothing.
std::optional<int> digits(std::string_view s) {
  // Nine digits at most keep v at or below 999999999, which fits a 32-bit int, so the loop cannot
  // overflow.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Two-digit years: 69..99 are 1969..1999, 00..68 are 2000..2068.
int pivotYear(int yy) { return yy >= 69 ? 1900 + yy : 2000 + yy; }

std::optional<sys_seconds> makeTime(int y, int mon, int d, int h, int min, int s) {
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mon)}, day{static_cast<unsigned>(d)}};
  // ok() refuses dates such as February 30; a leap second written as 60 is refused too.
  if (!ymd.ok() || h < 0 || h > 23 || min < 0 || min > 59 || s < 0 || s > 59) return std::nullopt;
  return sys_days{ymd} + hours{h} + minutes{min} + seconds{s};
}

// "Jan" .. "Dec" in any letter case, as 1 .. 12.
std::optional<int> monthNumber(std::string_view s) {
  static constexpr std::array<std::string_view, 12> names = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3) return std::nullopt;
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  auto it = std::find(names.begin(), names.end(), lower);
  if (it == names.end()) return std::nullopt;
  return static_cast<int>(it - names.begin()) + 1;
}

// "YYYYMMDDHHMMSS", optionally followed by a fraction of a second.
std::optional<sys_seconds> parseMLSDTime(std::string_view v) {
  // Only a fraction of one to nine digits is cut off: 14 + 1 + 9 = 24 bytes. substr(15, 9) sees
  // nine digits at most, so the size test is what turns a tenth away. A fraction left in place
  // fails the length test below.
  if (v.size() > 14 && v[14] == '.' && digits(v.substr(15, 9)).has_value() && v.size() <= 24) {
    v = v.substr(0, 14);
  }
  // Checked as runs of 8 and 6 because digits refuses more than nine. After this, the slices taken
  // by n hold digits only, so dereferencing them is valid.
  if (v.size() != 14 || !digits(v.substr(0, 8)) || !digits(v.substr(8))) return std::nullopt;
  auto n = [&](std::size_t at, std::size_t len) { return *digits(v.substr(at, len)); };
  return makeTime(n(0, 4), n(4, 2), n(6, 2), n(8, 2), n(10, 2), n(12, 2));
}

// "MM-DD-YY  HH:MMAM" (12-hour clock) or "YYYY-MM-DD  HH:MM"; exactly 17 bytes.
std::optional<sys_seconds> parseDirTime(std::string_view v, int layout) {
  // Offsets are fixed and substr throws past the end, so the caller must pass the full 17 bytes.
  auto n = [&](std::size_t at, std::size_t len) { return digits(v.substr(at, len)); };
  if (layout == 0) {
    if (v.substr(2, 1) != "-" || v.substr(5, 1) != "-" || v.substr(8, 2) != "  " ||
        v.substr(12, 1) != ":") {
      return std::nullopt;
    }
    auto mon = n(0, 2), d = n(3, 2), yy = n(6, 2), h = n(10, 2), min = n(13, 2);
    std::string_view ampm = v.substr(15, 2);
    if (!mon || !d || !yy || !h || !min || *h < 1 || *h > 12 || (ampm != "AM" && ampm != "PM")) {
      return std::nullopt;
    }
    // 12 % 12 is 0, so 12:05AM becomes 00:05 and 12:05PM stays 12:05, while 03:25PM becomes 3 + 12
    // = 15:25.
    int hour = *h % 12 + (ampm == "PM" ? 12 : 0);
    return makeTime(pivotYear(*yy), *mon, *d, hour, *min, 0);
  }
  if (v.substr(4, 1) != "-" || v.substr(7, 1) != "-" || v.substr(10, 2) != "  " ||
      v.substr(14, 1) != ":") {
    return std::nullopt;
  }
  auto y = n(0, 4), mon = n(5, 2), d = n(8, 2), h = n(12, 2), min = n(15, 2);
  if (!y || !mon || !d || !h || !min) return std::nullopt;
  return makeTime(*y, *mon, *d, *h, *min, 0);
}

// The date of a Unix line from its month, day and year-or-time fields.
base::Error setTime(Entry& e, std::string_view mon, std::string_view day,
                    std::string_view yearOrTime, int year) {
  std::string yy;
  std::string_view clock = "00:00";
  // A colon marks a time of day: with year 2019, "03:25" gives yy "19" and clock "03:25". Without
  // one, "2018" gives yy "18" and the clock stays at midnight.
  if (yearOrTime.find(':') != std::string_view::npos) {
    yy = fmt::format("{:02d}", ((year % 100) + 100) % 100);
    clock = yearOrTime;
  } else {
    if (yearOrTime.size() != 4) return errInvalidYear;
    yy = std::string(yearOrTime.substr(2));
  }
  // Used only to quote the date in errors; the fields are parsed separately below.
  std::string text = fmt::format("{} {} {} {} GMT", day, mon, yy, clock);
  auto m = monthNumber(mon);
  auto d = day.size() <= 2 ? digits(day) : std::nullopt;
  auto y = digits(yy);
  std::size_t colon = clock.find(':');
  // A missing colon is npos, which fails this range test before substr is reached. Hours may have
  // one digit, minutes need exactly two.
  auto h = colon >= 1 && colon <= 2 ? digits(clock.substr(0, colon)) : std::nullopt;
  auto min = colon != std::string_view::npos && clock.size() == colon + 3
                 ? digits(clock.substr(colon + 1))
                 : std::nullopt;
  if (!m || !d || !y || yy.size() != 2 || !h || !min) return timeError(text);
  auto t = makeTime(pivotYear(*y), *m, *d, *h, *min, 0);
  if (!t) return timeError(text);
  e.Time = *t;
  return {};
}

}  // namespace

base::Result<Entry> parseRFC3659ListLine(std::string_view line) {
  std::size_t semi = line.find(';');
  std::size_t blank = line.find(' ');
  if (semi == std::string_view::npos || blank == std::string_view::npos || blank < semi) {
    return base::fail(errUnsupportedListLine);
  }
  Entry e;
  e.Name = std::string(line.substr(blank + 1));
  std::string_view facts = line.substr(0, blank - 1);
  for (std::size_t from = 0; from <= facts.size();) {
    std::size_t end = std::min(facts.find(';', from), facts.size());
    std::string_view fact = facts.substr(from, end - from);
    from = end + 1;
    std::size_t eq = fact.find('=');
    if (eq == 0 || eq == std::string_view::npos) return base::fail(errUnsupportedListLine);
    std::string key(fact.substr(0, eq));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    std::string_view value = fact.substr(eq + 1);
    if (key == "size") {
      e.Size = parseUint(value).value_or(0);
    } else if (key == "type") {
      if (value == "dir" || value == "cdir" || value == "pdir") e.Type = EntryType::Folder;
      if (value == "file") e.Type = EntryType::File;
    } else if (key == "modify") {
      auto t = parseMLSDTime(value);
      if (!t) return base::fail(timeError(value));
      e.Time = *t;
    }
  }
  return e;
}

base::Result<Entry> parseLsListLine(std::string_view line, int year) {
  if (line.find(' ') != 10) return base::fail(errUnsupportedListLine);
  Scanner sc(line);
  auto fields = sc.NextFields(6);
  if (fields.size() < 6) return base::fail(errUnsupportedListLine);
  Entry e;
  if (fields[1] == "folder" && fields[2] == "0") {
    e.Type = EntryType::Folder;
    e.Name = std::string(sc.Remaining());
    if (auto err = setTime(e, fields[3], fields[4], fields[5], year)) return base::fail(err);
    return e;
  }
  if (fields[1] == "0") {
    std::string_view yearOrTime = sc.Next();
    e.Type = EntryType::File;
    e.Name = std::string(sc.Remaining());
    auto size = parseUint(fields[2]);
    if (!size) return base::fail(errUnsupportedListLine);
    e.Size = *size;
    if (auto err = setTime(e, fields[4], fields[5], yearOrTime, year)) return base::fail(err);
    return e;
  }
  for (std::string_view f : sc.NextFields(2)) fields.push_back(f);
  if (fields.size() < 8) return base::fail(errUnsupportedListLine);
  e.Name = std::string(sc.Remaining());
  switch (fields[0][0]) {
    case '-': {
      e.Type = EntryType::File;
      auto size = parseUint(fields[4]);
      if (!size) return base::fail(size.error());
      e.Size = *size;
      break;
    }
    case 'd':
      e.Type = EntryType::Folder;
      break;
    case 'l':
      e.Type = EntryType::Link;
      break;
    default:
      return base::fail(errUnknownListEntryType);
  }
  if (auto err = setTime(e, fields[5], fields[6], fields[7], year)) return base::fail(err);
  return e;
}

base::Result<Entry> parseDirListLine(std::string_view line) {
  constexpr std::size_t kLayoutSize = 17;
  Entry e;
  if (line.size() > kLayoutSize) {
    std::optional<sys_seconds> t;
    for (int layout = 0; layout < 2 && !t; ++layout) {
      t = parseDirTime(line.substr(0, kLayoutSize), layout);
    }
    if (!t) return base::fail(errUnsupportedListLine);
    e.Time = *t;
    line.remove_prefix(kLayoutSize);
  }
  // An all-blank line makes the search return npos; min caps that at the size, so the whole line
  // is removed.
  auto trimBlanks = [&] { line.remove_prefix(std::min(line.find_first_not_of(' '), line.size())); };
  trimBlanks();
  if (line.starts_with("<DIR>")) {
    e.Type = EntryType::Folder;
    line.remove_prefix(5);
  } else {
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return base::fail(errUnsupportedListLine);
    std::string_view size = line.substr(0, blank);
    std::uint64_t n = 0;
    // Read as plain decimal, so "010" is 10 here where ParseUint would give octal 8. Comparing end
    // refuses leftovers such as "12a".
    auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), n);
    if (size.empty() || ec != std::errc() || end != size.data() + size.size()) {
      return base::fail(errUnsupportedListLine);
    }
    e.Size = n;
    line.remove_prefix(blank);
  }
  trimBlanks();
  e.Name = std::string(line);
  return e;
}

base::Result<Entry> parseHostedFTPLine(std::string_view line, int year) {
  if (line.find(' ') != 10) return base::fail(errUnsupportedListLine);
  Scanner sc(line);
  auto fields = sc.NextFields(2);
  if (fields.size() < 2 || fields[1] != "0") return base::fail(errUnsupportedListLine);
  // With the count changed from 0 to 1, parseLsListLine takes its ordinary eight-field branch. The
  // Entry owns its name, so it may outlive this temporary string.
  std::string rebuilt = fmt::format("{} 1 {}", fields[0], sc.Remaining());
  return parseLsListLine(rebuilt, year);
}

base::Result<Entry> parseListLine(std::string_view line, int year) {
  using Parser = base::Result<Entry> (*)(std::string_view, int);
  static constexpr Parser listLineParsers[] = {
      [](std::string_view l, int) { return parseRFC3659ListLine(l); },
      parseLsListLine,
      [](std::string_view l, int) { return parseDirListLine(l); },
      parseHostedFTPLine,
  };
  for (Parser parse : listLineParsers) {
    base::Result<Entry> r = parse(line, year);
    if (r || !r.error().is(errUnsupportedListLine)) return r;
  }
  return base::fail(errUnsupportedListLine);
}

}  // namespace ftp

namespace ftp {

bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace ftp
