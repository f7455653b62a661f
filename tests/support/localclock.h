#pragma once

#include <chrono>
#include <ctime>

namespace testsupport {

/// An instant given on the local wall clock, so that expectations about
/// local-time texts hold in every time zone; only for readings that occur
/// once there (not inside a daylight-saving shift).
inline std::chrono::system_clock::time_point localAt(int year, int month, int day, int hour = 0,
                                                     int minute = 0, int second = 0,
                                                     std::chrono::nanoseconds extra = {}) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(extra);
}

}  // namespace testsupport
