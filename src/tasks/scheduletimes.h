#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tasks {

/// One schedule the task dialog offers, with its caption.
struct TimePair {
  std::string_view Cron;
  std::string_view Text;
};

/// The schedules the task dialog offers, in the order it lists them.
extern const std::array<TimePair, 33> ScheduleTimes;

/// The caption of `expression` in ScheduleTimes, or an empty text when it is
/// not one of them.
std::string CronToTime(std::string_view expression);

}  // namespace tasks
