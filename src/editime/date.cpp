/*
 * Formats an instant, read on the local clock, as zero-padded digits without separators; each
 * function stands alone and keeps no state.
 */
#include "editime/date.h"

#include <fmt/format.h>

#include "base/timefmt.h"

namespace editime {

// Years count from 2000, so 2024 gives 24; two digits cover 2000 to 2099.
std::string DateYYMMDD(Clock::time_point t) {
  std::tm tm = base::localTime(t);
  return fmt::format("{:02}{:02}{:02}", tm.tm_year + 1900 - 2000, tm.tm_mon + 1, tm.tm_mday);
}

std::string DateCCYYMMDD(Clock::time_point t) {
  std::tm tm = base::localTime(t);
  return fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string TimeHHMM(Clock::time_point t) {
  std::tm tm = base::localTime(t);
  return fmt::format("{:02}{:02}", tm.tm_hour, tm.tm_min);
}

std::string TimeHHMMSS(Clock::time_point t) {
  std::tm tm = base::localTime(t);
  return fmt::format("{:02}{:02}{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace editime
