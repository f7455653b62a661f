/*
 * Checks the layout of time-based identifiers against an independent calculation, and that
 * repeated calls give distinct ones.
 */
#include "uuid/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "serv/job.h"

namespace {

TEST(Uuid, LayoutOfATimeBasedIdentifier) {
  // 2024-03-05 17:04:09.1234567 UTC: 100-ns ticks since 1582-10-15.
  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1709658249)) +
           std::chrono::nanoseconds(123456700);
  uuid::UUID u = uuid::FromTime(t);
  // 1970-01-01 lies 141427 days after 1582-10-15; multiplying seconds by 10000000 gives 100-ns
  // ticks, and the .1234567 part adds 1234567.
  std::uint64_t ticks = (1709658249ULL + 141427ULL * 86400ULL) * 10000000ULL + 1234567ULL;
  char expected[32];
  std::snprintf(
      expected, sizeof expected, "%08x-%04x-1%03x", static_cast<unsigned>(ticks & 0xffffffff),
      static_cast<unsigned>((ticks >> 32) & 0xffff), static_cast<unsigned>((ticks >> 48) & 0x0fff));
  std::string s = u.String();
  EXPECT_EQ(s.substr(0, 18), expected);
  EXPECT_TRUE(std::regex_match(
      s, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << s;
}

TEST(Uuid, SameInstantStillGivesDistinctIdentifiers) {
  auto t = std::chrono::system_clock::now();
  std::set<std::string> seen;
  // The instant is the same in each call, so something besides the clock must make the 1000
  // identifiers differ.
  for (int i = 0; i < 1000; ++i) seen.insert(uuid::FromTime(t).String());
  EXPECT_EQ(seen.size(), 1000u);

  std::string a = serv::GenUUID(), b = serv::GenUUID();
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
}

}  // namespace
