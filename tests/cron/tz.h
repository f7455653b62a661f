#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "cron/schedule.h"
#include "support/localclock.h"

// Time-zone and time helpers for tests that read the local calendar.
namespace crontest {

/// Sets TZ for the life of the object. POSIX rule strings need no zone files.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  std::optional<std::string> old_;
};

/// New York's rules: EST, and EDT from the second Sunday of March to the first of November.
inline constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

/// An instant given in UTC.
inline cron::Time utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int millis = 0) {
  using namespace std::chrono;
  return sys_days(year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}) +
         hours{h} + minutes{mi} + seconds{s} + milliseconds{millis};
}

/// An instant given on the local clock; only for readings that occur once.
inline cron::Time local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int millis = 0) {
  return testsupport::localAt(y, mo, d, h, mi, s, std::chrono::milliseconds(millis));
}

}  // namespace crontest
