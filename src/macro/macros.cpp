/*
 * Builds an output file name by replacing the $ placeholders of a template one after another. One
 * clock reading supplies the date, time and nanosecond parts, so they describe the same instant,
 * while a counter kept in the object rises with each call.
 */
#include "macro/macros.h"

#include <fmt/format.h>

#include "base/timefmt.h"
#include "uuid/uuid.h"

namespace macro {
namespace {

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the placeholder is
  // not expanded again.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// The last path element without its extension (the last "." and after).
std::string_view stem(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? base : base.substr(0, dot);
}

}  // namespace

std::string Macro::GenerateName(std::string_view inputPath) {
  ++count_;
  Clock::time_point now = now_ ? now_() : Clock::now();
  std::tm tm = base::localTime(now);
  // Hours 0 and 12 both give 12, and 15 gives 3.
  int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() %
      1000000000;
  std::string name = output_;
  replaceAll(name, "$inputfile", stem(inputPath));
  replaceAll(name, "$date",
             fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
  replaceAll(name, "$time", fmt::format("{:02}{:02}{:02}", hour12, tm.tm_min, tm.tm_sec));
  // The remainder is negative for a time before the epoch, and adding a full second brings it back
  // into range. The number is not padded: 42 nanoseconds gives "42".
  replaceAll(name, "$nano", std::to_string(nanos < 0 ? nanos + 1000000000 : nanos));
  replaceAll(name, "$count", std::to_string(count_));
  if (name.find("$uid") != std::string::npos)
    replaceAll(name, "$uid", uuid::New().String().substr(0, 18));
  return name;
}

}  // namespace macro
