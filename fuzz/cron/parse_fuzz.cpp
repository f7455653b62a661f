// Parses arbitrary text as a cron expression and, when it parses, asks for a
// few following firing times, which must each be later than the one before.

#include <fcntl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "base/proclog.h"
#include "cron/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Quiet process log; a zone with daylight saving, whose change day the
  // start time below falls on.
  static const bool ready = [] {
    base::redirectProcessLog(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
    return true;
  }();
  (void)ready;

  auto schedule = cron::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!schedule) return 0;
  cron::Time t = std::chrono::sys_days(std::chrono::year{2026} / 3 / 8) + std::chrono::hours(6);
  for (int i = 0; i < 3; ++i) {
    cron::Time next = (*schedule)->Next(t);
    if (cron::isZero(next)) break;
    if (next <= t) std::abort();
    t = next;
  }
  return 0;
}
