#include "validout/clockfmt.h"

#include <fmt/format.h>

#include <ctime>

#include "base/timefmt.h"
#include "fsglob/path.h"

namespace valid {
namespace {

long nanosOfSecond(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

int hour12(int hour24) {
  int h = hour24 % 12;
  return h == 0 ? 12 : h;
}

}  // namespace

std::string dateText(std::string_view format, std::chrono::system_clock::time_point t) {
  std::tm tm = base::localTime(t);
  int year = tm.tm_year + 1900;
  if (format == "D6")
    return fmt::format("{:02d}{:02d}{:02d}", year - 2000, tm.tm_mon + 1, tm.tm_mday);
  return fmt::format("{:04d}{:02d}{:02d}", year, tm.tm_mon + 1, tm.tm_mday);
}

std::string timeText(std::string_view format, std::chrono::system_clock::time_point t) {
  std::tm tm = base::localTime(t);
  if (format == "T4") return fmt::format("{:02d}{:02d}", tm.tm_hour, tm.tm_min);
  std::string hms = fmt::format("{:02d}{:02d}{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (format == "T6") return hms;
  return fmt::format("{}-{:04d}", hms, nanosOfSecond(t));
}

std::string outputFileName(std::string_view folder, std::string_view outputFile,
                           std::string_view inputBase, std::string_view ext,
                           std::chrono::system_clock::time_point t) {
  std::tm tm = base::localTime(t);
  std::string name = fsglob::Join(folder, outputFile);
  replaceAll(name, "{input}", inputBase);
  replaceAll(name, "{date}", dateText("D8", t));
  replaceAll(name, "{time}",
             fmt::format("{:02d}{:02d}{:02d}", hour12(tm.tm_hour), tm.tm_min, tm.tm_sec));
  replaceAll(name, "{nano}", fmt::format("{}", nanosOfSecond(t)));
  name += ".";
  name += ext;
  return name;
}

}  // namespace valid
