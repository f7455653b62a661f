#pragma once

#include <chrono>
#include <cstdint>

namespace cron {

/// A point in time; schedules read it on the machine's local calendar.
using Time = std::chrono::system_clock::time_point;

/// The "no time" value: a schedule that never fires again answers it.
inline constexpr Time ZeroTime{};

/// True for the "no time" value.
inline bool isZero(Time t) { return t == ZeroTime; }

/// Tells the next firing time after a given time.
class Schedule {
 public:
  virtual ~Schedule() = default;
  /// The next firing time strictly after `t`, or ZeroTime when there is none.
  virtual Time Next(Time t) const = 0;
};

/// Bit 63 of a field mask: the field was written as "*" or "?".
inline constexpr std::uint64_t starBit = std::uint64_t{1} << 63;

/// A cron expression: one mask per field, bit n set when value n is allowed.
class SpecSchedule : public Schedule {
 public:
  std::uint64_t Second = 0, Minute = 0, Hour = 0, Dom = 0, Month = 0, Dow = 0;

  /// Walks the local calendar up to five years ahead; days and hours that the
  /// calendar or the clock skip are never matched.
  Time Next(Time t) const override;
};

/// Fires at a fixed distance in whole seconds.
class ConstantDelaySchedule : public Schedule {
 public:
  /// At least one second.
  std::chrono::seconds Delay{1};

  /// `t` cut down to its whole second, plus Delay.
  Time Next(Time t) const override;
};

}  // namespace cron
