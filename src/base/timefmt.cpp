/*
 * Breaks a clock instant into local calendar fields once and formats date and time texts from
 * them. The two log stamps each build a single LocalTime, so their date and time halves cannot
 * straddle a midnight.
 */
#include "base/timefmt.h"

#include <fmt/format.h>

namespace base {

std::tm localTime(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

LocalTime::LocalTime(std::chrono::system_clock::time_point t) : tm_(localTime(t)) {
  auto since = t.time_since_epoch();
  // floor rounds down even before 1970, which keeps the remainder from 0 to 999999999: -0.3 s
  // floors to -1 s and leaves 700000000 ns.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  nanos_ =
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
}

std::string LocalTime::date(std::string_view sep) const {
  return fmt::format("{:04d}{}{:02d}{}{:02d}", tm_.tm_year + 1900, sep, tm_.tm_mon + 1, sep,
                     tm_.tm_mday);
}

std::string LocalTime::shortDate() const {
  return fmt::format("{:02d}{:02d}{:02d}", tm_.tm_year + 1900 - 2000, tm_.tm_mon + 1, tm_.tm_mday);
}

std::string LocalTime::time12(std::string_view sep) const {
  // 17 becomes 5, while 0 and 12 both become 0 and are shown as 12.
  int hour = tm_.tm_hour % 12;
  return fmt::format("{:02d}{}{:02d}{}{:02d}", hour == 0 ? 12 : hour, sep, tm_.tm_min, sep,
                     tm_.tm_sec);
}

std::string LocalTime::time24(std::string_view sep) const {
  return fmt::format("{:02d}{}{:02d}{}{:02d}", tm_.tm_hour, sep, tm_.tm_min, sep, tm_.tm_sec);
}

std::string processLogStamp(std::chrono::system_clock::time_point t) {
  LocalTime local(t);
  return local.date("/") + " " + local.time24(":");
}

std::string jobLogStamp(std::chrono::system_clock::time_point t) {
  LocalTime local(t);
  return local.date("/") + " " + local.time12(":");
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not expanded
  // again. `from` must not be empty, as an empty text matches at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace base
