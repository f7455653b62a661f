/*
 * Runs cron::parseDuration over two tables, one of texts with the exact nanoseconds they give and
 * one of texts that must fail with an exact message. Each loop sets a trace with its text, so a
 * failure names the entry.
 */
#include "cron/duration.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int64_t us = 1'000;
constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t sec = 1'000'000'000;
constexpr std::int64_t minute = 60 * sec;
constexpr std::int64_t hour = 60 * minute;

TEST(ParseDuration, ValidTexts) {
  // Both UTF-8 spellings of the micro sign are accepted. Digits beyond a nanosecond are cut, not
  // rounded: a third of an hour ends in 999. The last two entries are the ends of the 64-bit
  // range.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0", 0},
      {"-0", 0},
      {"5s", 5 * sec},
      {"+5s", 5 * sec},
      {"-5s", -5 * sec},
      {"1h30m", hour + 30 * minute},
      {"1.5h", hour + 30 * minute},
      {".5s", 500 * ms},
      {"5.s", 5 * sec},
      {"300ms", 300 * ms},
      {"1h2m3s4ms5us6ns", hour + 2 * minute + 3 * sec + 4 * ms + 5 * us + 6},
      {"7us", 7 * us},
      {"7\xC2\xB5s", 7 * us},
      {"7\xCE\xBCs", 7 * us},
      {"1.000000001s", sec + 1},
      {"0.3333333333333333333333h", 1'199'999'999'999},
      {"2562047h47m16.854775807s", INT64_MAX},
      {"-2562047h47m16.854775808s", INT64_MIN},
  };
  for (const auto& [text, nanos] : cases) {
    SCOPED_TRACE(text);
    auto d = cron::parseDuration(text);
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(d->count(), nanos);
  }
}

TEST(ParseDuration, InvalidTextsGiveTheirMessages) {
  // A unit runs up to the next digit, so the blank in "1h 30m" belongs to "h ". The longest
  // negative duration is too large by one nanosecond without its minus.
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid duration \"\""},
      {"-", "invalid duration \"-\""},
      {"s", "invalid duration \"s\""},
      {".s", "invalid duration \".s\""},
      {"1h 30m", "unknown unit \"h \" in duration \"1h 30m\""},
      {"5", "missing unit in duration \"5\""},
      {"1h5", "missing unit in duration \"1h5\""},
      {"3x", "unknown unit \"x\" in duration \"3x\""},
      {"3S", "unknown unit \"S\" in duration \"3S\""},
      {"1\"s", "unknown unit \"\\\"s\" in duration \"1\\\"s\""},
      {"2562047h47m16.854775808s", "invalid duration \"2562047h47m16.854775808s\""},
      {"9223372036854775808000h", "invalid duration \"9223372036854775808000h\""},
      {"3000000h", "invalid duration \"3000000h\""},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto d = cron::parseDuration(text);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().text(), message);
  }
}

}  // namespace
