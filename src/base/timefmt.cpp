#include "base/timefmt.h"

#include <fmt/format.h>

namespace base {

std::tm localTime(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

static std::string stamp(const std::tm& tm, int hour) {
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, hour, tm.tm_min, tm.tm_sec);
}

std::string processLogStamp(std::chrono::system_clock::time_point t) {
  std::tm tm = localTime(t);
  return stamp(tm, tm.tm_hour);
}

std::string jobLogStamp(std::chrono::system_clock::time_point t) {
  std::tm tm = localTime(t);
  int hour = tm.tm_hour % 12;
  return stamp(tm, hour == 0 ? 12 : hour);
}

}  // namespace base
