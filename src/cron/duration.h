#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"

namespace cron {

/// Parses a signed sequence of decimal numbers with optional fractions, each
/// with a unit "h", "m", "s", "ms", "us" (or "µs") or "ns", such as "1h30m",
/// "1.5s" or "-300ms"; "0" needs no unit.
[[nodiscard]] base::Result<std::chrono::nanoseconds> parseDuration(std::string_view text);

}  // namespace cron
