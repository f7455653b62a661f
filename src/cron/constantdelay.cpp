#include "cron/internal/calendar.h"
#include "cron/schedule.h"

namespace cron {

Time ConstantDelaySchedule::Next(Time t) const {
  const std::int64_t base = internal::wholeSecondOf(t);
  const std::int64_t delay = Delay.count();
  // A delay that runs past the end of representable time never fires.
  if (delay > 0 && base > INT64_MAX - delay) return ZeroTime;
  return internal::toTime(base + delay).value_or(ZeroTime);
}

}  // namespace cron
