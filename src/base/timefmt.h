#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace base {

/// Local broken-down time of a system-clock instant.
std::tm localTime(std::chrono::system_clock::time_point t);

/// "2024/03/05 17:04:09": the process log's timestamp, 24-hour clock.
std::string processLogStamp(std::chrono::system_clock::time_point t);

/// "2024/03/05 05:04:09": the job log's timestamp, 12-hour clock (01-12)
/// without an AM/PM marker.
std::string jobLogStamp(std::chrono::system_clock::time_point t);

}  // namespace base
