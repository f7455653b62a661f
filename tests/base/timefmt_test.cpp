// The one builder of date and time texts: the 12-hour rule, separators and
// the nanoseconds, all from one reading of the clock.
#include "base/timefmt.h"

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::system_clock;

Clock::time_point localAt(int hour, int min, int sec, long nanos) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so this is 5 March 2024.
  tm.tm_year = 124, tm.tm_mon = 2, tm.tm_mday = 5;
  tm.tm_hour = hour, tm.tm_min = min, tm.tm_sec = sec;
  // Lets mktime find out whether daylight saving time applies.
  tm.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&tm)) + std::chrono::nanoseconds(nanos);
}

TEST(LocalTime, TwelveHourClockSeparatorsAndNanoseconds) {
  struct Case {
    int hour;
    const char* time12;
    const char* time24;
  };
  // Hours 0 and 12 both read 12 on the 12-hour clock, and 17 becomes 17 - 12 = 5; minute 4 and
  // second 9 show the padding zeros.
  for (const Case& c : {Case{0, "12-04-09", "00:04:09"}, Case{5, "05-04-09", "05:04:09"},
                        Case{12, "12-04-09", "12:04:09"}, Case{17, "05-04-09", "17:04:09"},
                        Case{23, "11-04-09", "23:04:09"}}) {
    SCOPED_TRACE(c.hour);
    base::LocalTime t(localAt(c.hour, 4, 9, 1234));
    EXPECT_EQ(t.time12("-"), c.time12);
    EXPECT_EQ(t.time24(":"), c.time24);
    EXPECT_EQ(t.date(), "20240305");
    EXPECT_EQ(t.date("/"), "2024/03/05");
    EXPECT_EQ(t.shortDate(), "240305");
    EXPECT_EQ(t.nanos(), 1234);
  }
  EXPECT_EQ(base::LocalTime(localAt(1, 2, 3, 0)).nanos(), 0);
  // The job log uses the 12-hour clock and the process log the 24-hour one for the same moment.
  EXPECT_EQ(base::jobLogStamp(localAt(17, 4, 9, 5)), "2024/03/05 05:04:09");
  EXPECT_EQ(base::processLogStamp(localAt(17, 4, 9, 5)), "2024/03/05 17:04:09");
}

TEST(ReplaceAll, EveryOccurrenceLeftToRightWithoutRescanning) {
  std::string s = "$a-$a-$ab";
  // The new text contains the old one, so a scan that looked at its own output would never end.
  // The $a inside $ab counts too.
  base::replaceAll(s, "$a", "$a$a");
  EXPECT_EQ(s, "$a$a-$a$a-$a$ab");
  std::string none = "plain";
  base::replaceAll(none, "$x", "y");
  EXPECT_EQ(none, "plain");
}

}  // namespace
