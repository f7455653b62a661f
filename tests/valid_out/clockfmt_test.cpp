// Output names and the acknowledgment date and time texts.
#include "validout/clockfmt.h"

#include <gtest/gtest.h>

#include "support/localclock.h"

namespace valid {
namespace {

using std::chrono::nanoseconds;
using testsupport::localAt;

// Hours follow the 12-hour clock without a mark for the half of the day: 14 becomes 02, and both 0
// and 12 become 12, so midnight and noon give the same name. The joined path is normalized, so
// "/tmp/" with "../r/{input}" ends in /r, and an empty folder leaves the bare name.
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
                             localAt(2026, 3, 2, c.hour, 5, 9, nanoseconds(1200))),
              c.want);
  }
}

TEST(AckClockTexts, DateAndTimeFormats) {
  // Unlike output names, these texts use the 24-hour clock. An empty format acts as D8 or T8.
  auto t = localAt(2026, 3, 2, 14, 5, 9, nanoseconds(1234567));
  EXPECT_EQ(dateText("D6", t), "260302");
  EXPECT_EQ(dateText("D8", t), "20260302");
  EXPECT_EQ(dateText("", t), "20260302");
  EXPECT_EQ(timeText("T4", t), "1405");
  EXPECT_EQ(timeText("T6", t), "140509");
  EXPECT_EQ(timeText("T8", t), "140509-1234567");
  // Nanoseconds are padded to at least four digits but not cut: 12 gives 0012, 1234567 stays
  // whole.
  EXPECT_EQ(timeText("", localAt(2026, 3, 2, 14, 5, 9, nanoseconds(12))), "140509-0012");
}

}  // namespace
}  // namespace valid
