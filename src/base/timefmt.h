#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

namespace base {

/// Local broken-down time of a system-clock instant.
std::tm localTime(std::chrono::system_clock::time_point t);

/// One reading of the clock in local time, and the texts that time stamps
/// and output names are built from. Every date and time text of the code
/// base comes from here, so that the parts of one name describe one instant
/// and the 12-hour rule lives in one place.
class LocalTime {
 public:
  explicit LocalTime(std::chrono::system_clock::time_point t);

  /// Year (four digits), month and day, joined by `sep`: "20240305".
  std::string date(std::string_view sep = "") const;
  /// Two-digit year (the year minus 2000), month and day: "240305".
  std::string shortDate() const;
  /// Hour on the 12-hour clock (01 to 12, no AM/PM marker: 17:04 and 05:04
  /// read alike), minute and second, joined by `sep`: "050409".
  std::string time12(std::string_view sep = "") const;
  /// Hour on the 24-hour clock, minute and second, joined by `sep`.
  std::string time24(std::string_view sep = "") const;
  /// The nanoseconds within the second, in decimal without leading zeros.
  long nanos() const { return nanos_; }
  const std::tm& tm() const { return tm_; }

 private:
  std::tm tm_;
  long nanos_;
};

/// "2024/03/05 17:04:09": the process log's timestamp, 24-hour clock.
std::string processLogStamp(std::chrono::system_clock::time_point t);

/// "2024/03/05 05:04:09": the job log's timestamp, 12-hour clock (01-12)
/// without an AM/PM marker.
std::string jobLogStamp(std::chrono::system_clock::time_point t);

/// Replaces every `from` in `text` by `to`, left to right, as output-name
/// patterns expand their macros.
void replaceAll(std::string& text, std::string_view from, std::string_view to);

}  // namespace base
