#include "cron/clock.h"

#include <chrono>

namespace cron {

namespace {

class SystemClock final : public Clock {
 public:
  Time now() const override { return std::chrono::system_clock::now(); }

  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Time deadline,
                 const std::function<bool()>& wake) override {
    // Far deadlines are waited for in steps, which keeps the arithmetic of
    // the wait well inside the clock's range; the caller loops.
    const Time step = now() + std::chrono::hours(24);
    cv.wait_until(lock, std::min(deadline, step), wake);
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace cron
