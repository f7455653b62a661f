#include "tscript/date.h"

#include <cstdlib>

#include "base/timefmt.h"

namespace tscript {
namespace {

// Scripts ask for the date and time of every field they write; the
// broken-down local time is worked out once per second of the clock.
std::tm localTime(Clock::time_point t) {
  thread_local std::time_t cachedSecs = -1;
  thread_local std::tm cached{};
  std::time_t secs = Clock::to_time_t(t);
  if (secs != cachedSecs) {
    cached = base::localTime(t);
    cachedSecs = secs;
  }
  return cached;
}

// The digits of `v` padded with zeros to `width` ("-1" stays as it is).
void appendNumber(std::string& out, int v, int width) {
  if (v < 0) {
    out += std::to_string(v);
    return;
  }
  char buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n < width) buf[n++] = '0';
  while (n > 0) out += buf[--n];
}

std::string digits(std::initializer_list<std::pair<int, int>> parts) {
  std::string out;
  for (auto [value, width] : parts) appendNumber(out, value, width);
  return out;
}

}  // namespace

std::string dateYYMMDD(Clock::time_point t) {
  std::tm tm = localTime(t);
  return digits({{tm.tm_year + 1900 - 2000, 2}, {tm.tm_mon + 1, 2}, {tm.tm_mday, 2}});
}

std::string dateCCYYMMDD(Clock::time_point t) {
  std::tm tm = localTime(t);
  return digits({{tm.tm_year + 1900, 4}, {tm.tm_mon + 1, 2}, {tm.tm_mday, 2}});
}

std::string timeHHMM(Clock::time_point t) {
  std::tm tm = localTime(t);
  return digits({{tm.tm_hour, 2}, {tm.tm_min, 2}});
}

std::string timeHHMMSS(Clock::time_point t) {
  std::tm tm = localTime(t);
  return digits({{tm.tm_hour, 2}, {tm.tm_min, 2}, {tm.tm_sec, 2}});
}

}  // namespace tscript
