#pragma once

#include <cstdint>
#include <optional>

#include "cron/schedule.h"

// Local-calendar arithmetic on whole seconds since the epoch.
namespace cron::internal {

/// A calendar date; month 1-12, day 1-31.
struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

/// The local reading of an instant.
struct LocalTime {
  Date date;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

/// The local calendar and clock at `unixSeconds`.
LocalTime localTime(std::int64_t unixSeconds);

/// The first instant of `date` on the local clock. A midnight that the clock
/// skips gives the instant the clock jumps past it.
std::int64_t localMidnight(const Date& date);

/// Sunday 0 to Saturday 6.
int weekday(const Date& date);

/// Moves to the next day; true when that is the first of a month.
bool nextDay(Date& date);

/// Moves to the first day of the next month; true when that is January.
bool nextMonth(Date& date);

/// The first whole second after `t`.
std::int64_t wholeSecondAfter(Time t);
/// `t` cut down to its whole second.
std::int64_t wholeSecondOf(Time t);
/// The instant `unixSeconds`, or nothing when Time cannot hold it.
std::optional<Time> toTime(std::int64_t unixSeconds);

}  // namespace cron::internal
