// Output names and the acknowledgment date and time texts.
#include <gtest/gtest.h>

#include <ctime>

#include "valid/clockfmt.h"

namespace valid {
namespace {

// A local wall-clock instant, so the expectations hold in every time zone.
std::chrono::system_clock::time_point localAt(int year, int month, int day, int hour, int minute,
                                              int second, long nanos = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(
             std::chrono::nanoseconds(nanos));
}

TEST(OutputFileName, Placeholders) {
  struct Case {
    const char* folder;
    const char* pattern;
    int hour;
    const char* want;
  } cases[] = {
      {"out", "{input}_{date}{time}_out", 14, "out/orders_20260302020509_out.html"},
      {"out", "{input}_{date}{time}_out", 0, "out/orders_20260302120509_out.html"},
      {"out", "{input}_{date}{time}_out", 12, "out/orders_20260302120509_out.html"},
      {"out", "{input}_{date}{time}_out", 9, "out/orders_20260302090509_out.html"},
      {"a//b/./c/..", "{input}-{input}", 9, "a/b/orders-orders.html"},
      {"", "x_{nano}", 9, "x_1200.html"},
      {"/tmp/", "../r/{input}", 9, "/r/orders.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(outputFileName(c.folder, c.pattern, "orders", "html",
                             localAt(2026, 3, 2, c.hour, 5, 9, 1200)),
              c.want);
  }
}

TEST(AckClockTexts, DateAndTimeFormats) {
  auto t = localAt(2026, 3, 2, 14, 5, 9, 1234567);
  EXPECT_EQ(dateText("D6", t), "260302");
  EXPECT_EQ(dateText("D8", t), "20260302");
  EXPECT_EQ(dateText("", t), "20260302");
  EXPECT_EQ(timeText("T4", t), "1405");
  EXPECT_EQ(timeText("T6", t), "140509");
  EXPECT_EQ(timeText("T8", t), "140509-1234567");
  EXPECT_EQ(timeText("", localAt(2026, 3, 2, 14, 5, 9, 12)), "140509-0012");
}

}  // namespace
}  // namespace valid
