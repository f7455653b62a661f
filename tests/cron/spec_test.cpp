#include <gtest/gtest.h>

#include <string>

#include "cron/parser.h"
#include "cron/schedule.h"
#include "tz.h"

namespace {

using cron::Time;
using crontest::local;
using crontest::utc;

struct NextCase {
  const char* spec;
  Time from;
  Time want;
};

std::string show(Time t) {
  if (cron::isZero(t)) return "zero time";
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&secs));
  return buf;
}

void expectNext(const NextCase& c) {
  SCOPED_TRACE(std::string(c.spec) + " after " + show(c.from));
  auto schedule = cron::Parse(c.spec);
  ASSERT_TRUE(schedule) << schedule.error().text();
  EXPECT_EQ(show((*schedule)->Next(c.from)), show(c.want));
}

class NextOnLocalCalendar : public ::testing::Test {
 protected:
  crontest::ScopedTz tz{crontest::kNewYork};
};

TEST_F(NextOnLocalCalendar, FieldsStepsAndRollOvers) {
  const NextCase cases[] = {
      {"0 */5 * * * *", local(2026, 6, 1, 10, 2, 30), local(2026, 6, 1, 10, 5, 0)},
      {"0 */5 * * * *", local(2026, 6, 1, 10, 5, 0), local(2026, 6, 1, 10, 10, 0)},
      {"0 */5 * * * *", local(2026, 6, 1, 10, 4, 59, 999), local(2026, 6, 1, 10, 5, 0)},
      {"0 5/15 * * * *", local(2026, 6, 1, 10, 50, 0), local(2026, 6, 1, 11, 5, 0)},
      {"@hourly", local(2026, 6, 1, 23, 59, 59, 500), local(2026, 6, 2, 0, 0, 0)},
      {"@yearly", local(2026, 12, 31, 23, 59, 59), local(2027, 1, 1, 0, 0, 0)},
      {"@monthly", local(2026, 1, 31, 12, 0, 0), local(2026, 2, 1, 0, 0, 0)},
      {"@weekly", local(2026, 12, 14, 9, 0, 0), local(2026, 12, 20, 0, 0, 0)},
      {"30 15 10 * * *", local(2026, 6, 1, 10, 15, 30), local(2026, 6, 2, 10, 15, 30)},
      {"0 0 9 * * mon-fri", local(2026, 12, 18, 10, 0, 0), local(2026, 12, 21, 9, 0, 0)},
      {"0 0 0 1 jan ?", local(2026, 3, 5, 0, 0, 0), local(2027, 1, 1, 0, 0, 0)},
  };
  for (const auto& c : cases) expectNext(c);
}

TEST_F(NextOnLocalCalendar, DaysThatSomeMonthsLack) {
  const NextCase cases[] = {
      {"0 0 0 31 * *", local(2026, 4, 1), local(2026, 5, 31)},
      {"0 0 0 31 * *", local(2026, 5, 31, 0, 0, 0), local(2026, 7, 31)},
      {"0 0 12 29 2 *", local(2025, 3, 1), local(2028, 2, 29, 12, 0, 0)},
      {"0 0 0 30 2 *", local(2026, 1, 1), cron::ZeroTime},
      // The search reaches the fifth year after the start, not beyond:
      // 2100 is no leap year, so from 2096 the next 29 February is 2104.
      {"0 0 0 29 2 *", local(2096, 3, 1), cron::ZeroTime},
      {"0 0 0 29 2 *", local(2099, 3, 1), local(2104, 2, 29)},
  };
  for (const auto& c : cases) expectNext(c);
}

TEST_F(NextOnLocalCalendar, DayOfMonthAndWeekdayCombine) {
  // 14 December 2026 is a Monday.
  const NextCase cases[] = {
      // Neither day field starred: either may match.
      {"0 0 0 13 * fri", local(2026, 12, 14), local(2026, 12, 18)},
      {"0 0 0 13 * fri", local(2026, 12, 25, 0, 0, 0), local(2027, 1, 1)},
      {"0 0 0 13 * mon", local(2026, 12, 28, 0, 0, 0), local(2027, 1, 4)},
      {"0 0 0 1-3 * sat", local(2027, 1, 3, 12, 0, 0), local(2027, 1, 9)},
      // A starred day of week leaves the day of month alone in charge.
      {"0 0 0 13 * *", local(2026, 12, 14), local(2027, 1, 13)},
      {"0 0 0 13 * ?", local(2026, 12, 14), local(2027, 1, 13)},
      // A starred day of month leaves the weekday alone in charge.
      {"0 0 0 ? * fri", local(2026, 12, 14), local(2026, 12, 18)},
      {"0 0 0 * * fri", local(2026, 12, 18, 0, 0, 0), local(2026, 12, 25)},
      // A stepped star still counts as a star: only Fridays on odd days match.
      {"0 0 0 */2 * fri", local(2026, 12, 14), local(2026, 12, 25)},
  };
  for (const auto& c : cases) expectNext(c);
}

TEST(ConstantDelayNext, CountsFromTheWholeSecond) {
  crontest::ScopedTz tz{crontest::kNewYork};
  const NextCase cases[] = {
      {"@every 90s", local(2026, 6, 1, 10, 0, 0, 700), local(2026, 6, 1, 10, 1, 30)},
      {"@every 500ms", local(2026, 6, 1, 10, 0, 0, 700), local(2026, 6, 1, 10, 0, 1)},
      // Elapsed time: an hour over the spring change reads two on the clock.
      {"@every 1h", utc(2026, 3, 8, 6, 30), utc(2026, 3, 8, 7, 30)},
  };
  for (const auto& c : cases) expectNext(c);
}

// 8 March 2026: 02:00 EST becomes 03:00 EDT. 1 November 2026: 02:00 EDT
// becomes 01:00 EST. Expected instants are in UTC (EST is UTC-5, EDT UTC-4).
TEST(NextAcrossDaylightSaving, SpringForwardSkipsTheMissingHour) {
  crontest::ScopedTz tz{crontest::kNewYork};
  const NextCase cases[] = {
      // 02:30 does not exist on the 8th: the next one is on the 9th.
      {"0 30 2 * * *", utc(2026, 3, 8, 5, 0), utc(2026, 3, 9, 6, 30)},
      // From 01:30 EST the next whole hour on the clock is 03:00 EDT.
      {"0 0 * * * *", utc(2026, 3, 8, 6, 30), utc(2026, 3, 8, 7, 0)},
      {"0 0 3 * * *", utc(2026, 3, 8, 5, 0), utc(2026, 3, 8, 7, 0)},
      // Midnights on both sides of the change.
      {"@daily", utc(2026, 3, 7, 17, 0), utc(2026, 3, 8, 5, 0)},
      {"@daily", utc(2026, 3, 8, 17, 0), utc(2026, 3, 9, 4, 0)},
      {"0 0 12 * * sun", utc(2026, 3, 7, 17, 0), utc(2026, 3, 8, 16, 0)},
  };
  for (const auto& c : cases) expectNext(c);
}

TEST(NextAcrossDaylightSaving, FallBackRepeatsTheDoubledHour) {
  crontest::ScopedTz tz{crontest::kNewYork};
  const NextCase cases[] = {
      // 01:30 occurs as EDT and again as EST.
      {"0 30 1 * * *", utc(2026, 11, 1, 4, 0), utc(2026, 11, 1, 5, 30)},
      {"0 30 1 * * *", utc(2026, 11, 1, 5, 30), utc(2026, 11, 1, 6, 30)},
      {"0 30 1 * * *", utc(2026, 11, 1, 6, 30), utc(2026, 11, 2, 6, 30)},
      // Hourly: 01:00 EDT, 01:00 EST, 02:00 EST are an hour apart each.
      {"0 0 * * * *", utc(2026, 11, 1, 5, 0), utc(2026, 11, 1, 6, 0)},
      {"0 0 * * * *", utc(2026, 11, 1, 6, 0), utc(2026, 11, 1, 7, 0)},
      {"0 0 3 * * *", utc(2026, 11, 1, 4, 0), utc(2026, 11, 1, 8, 0)},
      {"@daily", utc(2026, 10, 31, 17, 0), utc(2026, 11, 1, 4, 0)},
      {"@daily", utc(2026, 11, 1, 17, 0), utc(2026, 11, 2, 5, 0)},
  };
  for (const auto& c : cases) expectNext(c);
}

TEST(NextAcrossDaylightSaving, SkippedMidnightStartsTheDayWhenTheClockJumps) {
  // UTC-3, and UTC-2 from the third Sunday of October at 00:00 (18 October
  // 2026): that day has no midnight and starts at 01:00.
  crontest::ScopedTz tz{"<-03>3<-02>,M10.3.0/0,M2.3.0/0"};
  const NextCase cases[] = {
      {"0 0 * * * sun", utc(2026, 10, 17, 15, 0), utc(2026, 10, 18, 3, 0)},
      {"0 0 * * * *", utc(2026, 10, 18, 2, 30), utc(2026, 10, 18, 3, 0)},
      // Hour 0 does not occur on the 18th.
      {"@daily", utc(2026, 10, 17, 15, 0), utc(2026, 10, 19, 2, 0)},
      {"0 0 12 * * sun", utc(2026, 10, 17, 15, 0), utc(2026, 10, 18, 14, 0)},
      {"0 0 0 18 10 *", utc(2026, 10, 1, 3, 0), utc(2027, 10, 18, 2, 0)},
  };
  for (const auto& c : cases) expectNext(c);
}

TEST(NextOnHalfHourZone, CutsAtTheLocalHour) {
  // UTC+5:30: whole hours of UTC fall on half past on the local clock.
  crontest::ScopedTz tz{"<+0530>-5:30"};
  const NextCase cases[] = {
      {"0 0 12 * * *", local(2026, 6, 1, 10, 15, 0), local(2026, 6, 1, 12, 0, 0)},
      {"0 0 11 * * *", local(2026, 6, 1, 10, 45, 0), local(2026, 6, 1, 11, 0, 0)},
      {"0 0 * * * *", local(2026, 6, 1, 10, 15, 0), local(2026, 6, 1, 11, 0, 0)},
  };
  for (const auto& c : cases) expectNext(c);
}

}  // namespace
