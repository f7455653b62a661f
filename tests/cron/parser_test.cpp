/*
 * Checks what cron::Parse makes of a schedule text: bit masks for field expressions and
 * descriptors, a delay in seconds for "@every", or an error with an exact message. The tables pair
 * a text with its expected result, and small helpers build the expected masks independently of the
 * parser. The last test also captures the process log in a temporary file to check that a parse
 * error is written there.
 */
#include "cron/parser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "base/proclog.h"

namespace {

using cron::ConstantDelaySchedule;
using cron::SpecSchedule;
using cron::starBit;

// Value v becomes bit v, so bits({0, 30}) sets bits 0 and 30. The one is 64 bits wide because
// minutes and seconds go up to 59, beyond what an int can be shifted by.
std::uint64_t bits(std::initializer_list<int> values) {
  std::uint64_t mask = 0;
  for (int v : values) mask |= std::uint64_t{1} << v;
  return mask;
}

// Both ends are included when the step lands on them: range(0, 58, 2) ends at bit 58, and range(0,
// 55, 5) at 55. The step must be positive or the loop does not advance.
std::uint64_t range(int low, int high, int step = 1) {
  std::uint64_t mask = 0;
  for (int v = low; v <= high; v += step) mask |= std::uint64_t{1} << v;
  return mask;
}

// A field written as a star carries starBit besides its value bits. The mark matters for the two
// day fields: it decides whether both must match or either one is enough.
const std::uint64_t anySecond = range(0, 59) | starBit;
const std::uint64_t anyHour = range(0, 23) | starBit;
const std::uint64_t anyDom = range(1, 31) | starBit;
const std::uint64_t anyMonth = range(1, 12) | starBit;
const std::uint64_t anyDow = range(0, 6) | starBit;

struct SpecCase {
  const char* text;
  SpecSchedule want;
};

SpecSchedule masks(std::uint64_t s, std::uint64_t mi, std::uint64_t h, std::uint64_t dom,
                   std::uint64_t mo, std::uint64_t dow) {
  SpecSchedule spec;
  spec.Second = s;
  spec.Minute = mi;
  spec.Hour = h;
  spec.Dom = dom;
  spec.Month = mo;
  spec.Dow = dow;
  return spec;
}

TEST(Parse, ExpressionsAndDescriptorsGiveTheirMasks) {
  const SpecCase cases[] = {
      {"0 */2 * * * *",
       masks(bits({0}), range(0, 58, 2) | starBit, anyHour, anyDom, anyMonth, anyDow)},
      {"0 0 9 * * mon-fri", masks(bits({0}), bits({0}), bits({9}), anyDom, anyMonth, range(1, 5))},
      {"0 0 9 * * MON-FRI", masks(bits({0}), bits({0}), bits({9}), anyDom, anyMonth, range(1, 5))},
      {"0 0 0 1 jan ?", masks(bits({0}), bits({0}), bits({0}), bits({1}), bits({1}), anyDow)},
      {"0 0 0 1 Dec Sun", masks(bits({0}), bits({0}), bits({0}), bits({1}), bits({12}), bits({0}))},
      // Five fields: the day of week is the one left out.
      {"0 */5 * * *",
       masks(bits({0}), range(0, 55, 5) | starBit, anyHour, anyDom, anyMonth, anyDow)},
      {"0 5/15 * * * *",
       masks(bits({0}), bits({5, 20, 35, 50}), anyHour, anyDom, anyMonth, anyDow)},
      {"0 10-40/10 * * * *",
       masks(bits({0}), bits({10, 20, 30, 40}), anyHour, anyDom, anyMonth, anyDow)},
      {"0 0,,30 * * * *", masks(bits({0}), bits({0, 30}), anyHour, anyDom, anyMonth, anyDow)},
      {"1,2 3 4-5 6 7 0,6",
       masks(bits({1, 2}), bits({3}), bits({4, 5}), bits({6}), bits({7}), bits({0, 6}))},
      {"\t59  59\n23 31 12 6 ",
       masks(bits({59}), bits({59}), bits({23}), bits({31}), bits({12}), bits({6}))},
      {"0 0 0 */100 * *",
       masks(bits({0}), bits({0}), bits({0}), bits({1}) | starBit, anyMonth, anyDow)},
      {"+5 * * * * *", masks(bits({5}), anySecond, anyHour, anyDom, anyMonth, anyDow)},
      {"@yearly", masks(bits({0}), bits({0}), bits({0}), bits({1}), bits({1}), anyDow)},
      {"@annually", masks(bits({0}), bits({0}), bits({0}), bits({1}), bits({1}), anyDow)},
      {"@monthly", masks(bits({0}), bits({0}), bits({0}), bits({1}), anyMonth, anyDow)},
      {"@weekly", masks(bits({0}), bits({0}), bits({0}), anyDom, anyMonth, bits({0}))},
      {"@daily", masks(bits({0}), bits({0}), bits({0}), anyDom, anyMonth, anyDow)},
      {"@midnight", masks(bits({0}), bits({0}), bits({0}), anyDom, anyMonth, anyDow)},
      {"@hourly", masks(bits({0}), bits({0}), anyHour, anyDom, anyMonth, anyDow)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = cron::Parse(c.text);
    ASSERT_TRUE(parsed) << parsed.error().text();
    // Parse returns the schedule through a base pointer, so the cast also checks which kind was
    // built. The schedule stays owned by parsed, and spec is valid just within this iteration.
    auto* spec = dynamic_cast<SpecSchedule*>(parsed->get());
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->Second, c.want.Second);
    EXPECT_EQ(spec->Minute, c.want.Minute);
    EXPECT_EQ(spec->Hour, c.want.Hour);
    EXPECT_EQ(spec->Dom, c.want.Dom);
    EXPECT_EQ(spec->Month, c.want.Month);
    EXPECT_EQ(spec->Dow, c.want.Dow);
  }
}

TEST(Parse, EveryGivesWholeSecondsOfAtLeastOne) {
  // Parts of a second are dropped, so 90.5s gives 90 and 2m59.999s gives 179. Results below one
  // second, zero and negative ones included, are raised to 1.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"@every 1h30m", 5400}, {"@every 90.5s", 90},  {"@every 500ms", 1},       {"@every 0", 1},
      {"@every -5m", 1},      {"@every 1.5h", 5400}, {"@every 2m59.999s", 179},
  };
  for (const auto& [text, seconds] : cases) {
    SCOPED_TRACE(text);
    auto parsed = cron::Parse(text);
    ASSERT_TRUE(parsed) << parsed.error().text();
    auto* delay = dynamic_cast<ConstantDelaySchedule*>(parsed->get());
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->Delay.count(), seconds);
  }
}

TEST(Parse, ProblemsGiveTheirMessages) {
  // Messages quote the failing part, not the whole text, except for field counts and descriptors.
  // A hyphen splits before numbers are read, so "-1" fails on the empty text before it. Names
  // belong to their field: "jan" is unknown in the day of week. Sunday is 0 alone, so "1-7"
  // exceeds the maximum of 6.
  const std::pair<const char*, const char*> cases[] = {
      {"", "Empty spec string"},
      {"* * * *", "Expected 5 or 6 fields, found 4: * * * *"},
      {"0 0 0 * * * *", "Expected 5 or 6 fields, found 7: 0 0 0 * * * *"},
      {"   ", "Expected 5 or 6 fields, found 0:    "},
      {"0 60 * * * *", "End of range (60) above maximum (59): 60"},
      {"0 0 5-1 * * *", "Beginning of range (5) beyond end of range (1): 5-1"},
      {"0 0 0 0 * *", "Beginning of range (0) below minimum (1): 0"},
      {"0 0 0 * 0-3 *", "Beginning of range (0) below minimum (1): 0-3"},
      {"0 0 0 * * 1-7", "End of range (7) above maximum (6): 1-7"},
      {"0 1-2-3 * * * *", "Too many hyphens: 1-2-3"},
      {"0 */2/3 * * * *", "Too many slashes: */2/3"},
      {"0 x * * * *", "Failed to parse int from x: parsing \"x\": invalid syntax"},
      {"0 1-y * * * *", "Failed to parse int from y: parsing \"y\": invalid syntax"},
      {"0 */ * * * *", "Failed to parse int from : parsing \"\": invalid syntax"},
      {"0 0 0 * * -1", "Failed to parse int from : parsing \"\": invalid syntax"},
      {"0 0 0 * * mon-jan", "Failed to parse int from jan: parsing \"jan\": invalid syntax"},
      {"*-5 * * * * *", "Failed to parse int from *: parsing \"*\": invalid syntax"},
      {"99999999999999999999 * * * * *",
       "Failed to parse int from 99999999999999999999: parsing \"99999999999999999999\": value out "
       "of range"},
      {"*/-2 * * * * *", "Negative number (-2) not allowed: */-2"},
      {"*/0 * * * * *", "Step of zero not allowed: */0"},
      {"@Daily", "Unrecognized descriptor: @Daily"},
      {"@every", "Unrecognized descriptor: @every"},
      {"@every 5", "Failed to parse duration @every 5: missing unit in duration \"5\""},
      {"@every 1d", "Failed to parse duration @every 1d: unknown unit \"d\" in duration \"1d\""},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto parsed = cron::Parse(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), message);
  }
}

TEST(Parse, ProblemIsWrittenToTheProcessLog) {
  // The process id in the name keeps test processes running at the same time from writing to one
  // file.
  auto path = std::filesystem::temp_directory_path() /
              ("cron_parse_log_" + std::to_string(::getpid()) + ".txt");
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  base::redirectProcessLog(fd);
  auto parsed = cron::Parse("0 0 24 * * *");
  // The log must leave fd before fd is closed; otherwise later messages would go to a closed
  // descriptor, or to another file that reuses its number.
  base::redirectProcessLog(STDERR_FILENO);
  ::close(fd);

  ASSERT_FALSE(parsed);
  std::ifstream in(path);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole log is already in memory, so the file can go before the checks below, and a failed
  // check leaves nothing behind.
  std::filesystem::remove(path);
  // "2026/12/14 13:30:37 " then the message.
  ASSERT_GT(log.size(), 20u);
  EXPECT_EQ(log.substr(20), "End of range (24) above maximum (23): 24\n");
}

}  // namespace
