/*
 * Pairs six-field cron expressions, seconds first, with captions, and finds a caption by scanning
 * the table. The comparison is of exact text, so an equivalent expression with other spacing gets
 * an empty caption.
 */
#include "tasks/scheduletimes.h"

namespace tasks {

// The size is repeated in the header and must change with the entries: a larger one would leave
// empty pairs at the end. In "0 30 * * * *" the second is 0 and the minute 30, hence once an hour.
const std::array<TimePair, 33> ScheduleTimes{{
    {"0 */2 * * * *", "Every 2 minutes"},
    {"0 */5 * * * *", "Every 5 minutes"},
    {"0 */10 * * * *", "Every 10 minutes"},
    {"0 */15 * * * *", "Every 15 minutes"},
    {"0 */20 * * * *", "Every 20 minutes"},
    {"0 */30 * * * *", "Every 30 minutes"},
    // "*/45" allows minutes 0 and 45.
    {"0 */45 * * * *", "Every 45 minutes"},
    {"0 0 * * * *", "Every hour at 0 minute"},
    {"0 30 * * * *", "Every hour at 30th minute"},
    {"0 0 1 * * *", "1 AM"},
    {"0 0 2 * * *", "2 AM"},
    {"0 0 3 * * *", "3 AM"},
    {"0 0 4 * * *", "4 AM"},
    {"0 0 5 * * *", "5 AM"},
    {"0 0 6 * * *", "6 AM"},
    {"0 0 7 * * *", "7 AM"},
    {"0 0 8 * * *", "8 AM"},
    {"0 0 9 * * *", "9 AM"},
    {"0 0 10 * * *", "10 AM"},
    {"0 0 11 * * *", "11 AM"},
    {"0 0 12 * * *", "12 PM (noon)"},
    {"0 0 13 * * *", "1 PM"},
    {"0 0 14 * * *", "2 PM"},
    {"0 0 15 * * *", "3 PM"},
    {"0 0 16 * * *", "4 PM"},
    {"0 0 17 * * *", "5 PM"},
    {"0 0 18 * * *", "6 PM"},
    {"0 0 19 * * *", "7 PM"},
    {"0 0 20 * * *", "8 PM"},
    {"0 0 21 * * *", "9 PM"},
    {"0 0 22 * * *", "10 PM"},
    {"0 0 23 * * *", "11 PM"},
    {"0 0 0 * * *", "12 AM (midnight)"},
}};

std::string CronToTime(std::string_view expression) {
  for (const TimePair& pair : ScheduleTimes) {
    if (pair.Cron == expression) return std::string(pair.Text);
  }
  return {};
}

}  // namespace tasks
