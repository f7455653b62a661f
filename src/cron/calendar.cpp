#include "cron/internal/calendar.h"

#include <chrono>
#include <ctime>
#include <limits>

namespace cron::internal {

namespace chr = std::chrono;

namespace {

chr::year_month_day toYmd(const Date& d) {
  return chr::year{d.year} / chr::month{static_cast<unsigned>(d.month)} /
         chr::day{static_cast<unsigned>(d.day)};
}

// Seconds east of UTC in force at `unixSeconds`.
long utcOffsetAt(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

bool isLocalMidnightOf(std::int64_t unixSeconds, const Date& d) {
  LocalTime lt = localTime(unixSeconds);
  return lt.date.year == d.year && lt.date.month == d.month && lt.date.day == d.day &&
         lt.hour == 0 && lt.minute == 0 && lt.second == 0;
}

}  // namespace

LocalTime localTime(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return LocalTime{Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min,
                   tm.tm_sec};
}

std::int64_t localMidnight(const Date& date) {
  // The date's midnight read as if it were UTC, then corrected by the offsets
  // in force a day before and a day after: one of them is the right one unless
  // the clock skips midnight.
  const std::int64_t reading =
      chr::sys_seconds(chr::sys_days(toYmd(date))).time_since_epoch().count();
  const std::int64_t before = reading - utcOffsetAt(reading - 86400);
  const std::int64_t after = reading - utcOffsetAt(reading + 86400);
  const std::int64_t first = before < after ? before : after;
  const std::int64_t second = before < after ? after : before;
  if (isLocalMidnightOf(first, date)) return first;
  if (isLocalMidnightOf(second, date)) return second;
  // Skipped midnight: the old offset lands exactly where the clock jumped.
  return before;
}

int weekday(const Date& date) {
  return static_cast<int>(chr::weekday(chr::sys_days(toYmd(date))).c_encoding());
}

bool nextDay(Date& date) {
  chr::year_month_day next = chr::sys_days(toYmd(date)) + chr::days{1};
  date = Date{static_cast<int>(next.year()), static_cast<int>(static_cast<unsigned>(next.month())),
              static_cast<int>(static_cast<unsigned>(next.day()))};
  return date.day == 1;
}

bool nextMonth(Date& date) {
  date.day = 1;
  if (++date.month > 12) {
    date.month = 1;
    ++date.year;
  }
  return date.month == 1;
}

std::int64_t wholeSecondOf(Time t) {
  return chr::floor<chr::seconds>(t.time_since_epoch()).count();
}

std::int64_t wholeSecondAfter(Time t) { return wholeSecondOf(t) + 1; }

std::optional<Time> toTime(std::int64_t unixSeconds) {
  constexpr std::int64_t limit = chr::duration_cast<chr::seconds>(Time::duration::max()).count();
  if (unixSeconds > limit || unixSeconds < -limit) return std::nullopt;
  return Time(chr::seconds(unixSeconds));
}

}  // namespace cron::internal
