#pragma once

#include <chrono>
#include <string>

namespace tscript {

using Clock = std::chrono::system_clock;

/// The local date as two-digit year (the year minus 2000), month and day.
std::string dateYYMMDD(Clock::time_point t);
/// The local date as four-digit year, month and day.
std::string dateCCYYMMDD(Clock::time_point t);
/// The local time as hour (00-23) and minute.
std::string timeHHMM(Clock::time_point t);
/// The local time as hour (00-23), minute and second.
std::string timeHHMMSS(Clock::time_point t);

}  // namespace tscript
