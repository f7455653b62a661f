#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "cron/schedule.h"

namespace cron {

/// The scheduler's time source and timer: the machine's clock in service,
/// a hand-driven one in tests.
class Clock {
 public:
  virtual ~Clock() = default;

  /// The current time.
  virtual Time now() const = 0;

  /// Blocks on `cv`, whose mutex `lock` holds, until `wake()` is true or this
  /// clock reaches `deadline`; it may return earlier, so callers check again.
  virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         Time deadline, const std::function<bool()>& wake) = 0;
};

/// The machine's wall clock; its waits follow changes of the clock and end
/// at once after the machine wakes up past the deadline.
Clock& systemClock();

}  // namespace cron
