#include "cron/internal/calendar.h"
#include "cron/schedule.h"

namespace cron {

using internal::Date;
using internal::LocalTime;

namespace {

bool has(std::uint64_t mask, int value) { return (mask >> value) & 1; }

// With a star in either day field both must match; otherwise either may.
bool dayMatches(const SpecSchedule& s, const Date& date) {
  const bool domMatch = has(s.Dom, date.day);
  const bool dowMatch = has(s.Dow, internal::weekday(date));
  if ((s.Dom & starBit) || (s.Dow & starBit)) return domMatch && dowMatch;
  return domMatch || dowMatch;
}

bool sameDate(const Date& a, const Date& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace

Time SpecSchedule::Next(Time t) const {
  std::int64_t secs = internal::wholeSecondAfter(t);
  LocalTime lt = internal::localTime(secs);
  const int yearLimit = lt.date.year + 5;
  // Set once the time has been moved to the start of a unit; from then on
  // every step lands on a unit start and needs no cut.
  bool added = false;

  // Each round starts over from the month whenever a larger unit rolled over.
  for (;;) {
    if (lt.date.year > yearLimit) return ZeroTime;

    // Months and days move on the calendar; a new date starts at its midnight.
    Date date = lt.date;
    bool moved = false;
    bool wrapped = false;
    while (!wrapped && !has(Month, date.month)) {
      moved = true;
      wrapped = internal::nextMonth(date);
    }
    while (!wrapped && !dayMatches(*this, date)) {
      moved = true;
      wrapped = internal::nextDay(date);
    }
    if (moved) {
      added = true;
      secs = internal::localMidnight(date);
      lt = internal::localTime(secs);
    }
    if (wrapped) continue;

    // Hours, minutes and seconds move on elapsed time, so an hour the clock
    // skips is never matched and an hour it repeats is matched twice.
    while (!wrapped && !has(Hour, lt.hour)) {
      if (!added) {
        added = true;
        secs -= lt.minute * 60 + lt.second;  // start of the local hour
      }
      secs += 3600;
      const Date before = lt.date;
      lt = internal::localTime(secs);
      wrapped = !sameDate(before, lt.date);
    }
    while (!wrapped && !has(Minute, lt.minute)) {
      if (!added) {
        added = true;
        secs -= lt.second;
      }
      secs += 60;
      lt = internal::localTime(secs);
      wrapped = lt.minute == 0;
    }
    while (!wrapped && !has(Second, lt.second)) {
      added = true;
      secs += 1;
      lt = internal::localTime(secs);
      wrapped = lt.second == 0;
    }
    if (wrapped) continue;
    return internal::toTime(secs).value_or(ZeroTime);
  }
}

}  // namespace cron
