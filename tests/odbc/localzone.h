#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

/// Sets the local time zone to US Eastern (five hours behind UTC in winter,
/// four in summer) while alive, so that local-time conversions show in any
/// zone the tests run in.
class LocalZone {
 public:
  LocalZone() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
  }
  ~LocalZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> saved_;
};
