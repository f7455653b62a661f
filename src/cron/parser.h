#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "cron/schedule.h"

namespace cron {

/// Turns a cron expression (seconds field first, day of week optional) or a
/// descriptor ("@daily", "@every 1h30m") into a schedule. A problem is
/// returned as an error with its message, which also goes to the process log.
[[nodiscard]] base::Result<std::shared_ptr<Schedule>> Parse(std::string_view spec);

}  // namespace cron
