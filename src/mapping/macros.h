#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace mapping {

/// Names the output files of one map run from a pattern with macros:
/// $inputfile (the input's name without extension), $date (YYYYMMDD),
/// $time (hhmmss on the 12-hour clock), $nano (nanoseconds within the
/// second), $count (files named so far, from 1) and $uid (the first 18
/// characters of a new UUID).
class Macro {
 public:
  using Clock = std::chrono::system_clock;

  explicit Macro(std::string output) : output_(std::move(output)) {}

  /// The output path for `inputPath`; the clock is read once per name.
  std::string GenerateName(std::string_view inputPath);

  /// The clock the date and time macros read; the system clock by default.
  void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

 private:
  std::string output_;
  int count_ = 0;
  std::function<Clock::time_point()> now_;
};

}  // namespace mapping
