/*
 * Builds output file names by replacing macros in a copy of the pattern, so the pattern itself
 * serves every call.
 */
#include "mapping/macros.h"

#include "base/timefmt.h"
#include "uuid/uuid.h"

namespace mapping {
namespace {

// The last path element without its extension (the last "." and after).
std::string_view stem(std::string_view path) {
  // "out/a.b.edi" gives "a.b".
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? base : base.substr(0, dot);
}

}  // namespace

std::string Macro::GenerateName(std::string_view inputPath) {
  // Counts every call, even when the pattern has no $count.
  ++count_;
  base::LocalTime now(now_ ? now_() : Clock::now());
  std::string name = output_;
  base::replaceAll(name, "$inputfile", stem(inputPath));
  base::replaceAll(name, "$date", now.date());
  base::replaceAll(name, "$time", now.time12());
  base::replaceAll(name, "$nano", std::to_string(now.nanos()));
  base::replaceAll(name, "$count", std::to_string(count_));
  // A UUID is made only on demand; 18 characters cover its first three groups and their two
  // hyphens.
  if (name.find("$uid") != std::string::npos)
    base::replaceAll(name, "$uid", uuid::New().String().substr(0, 18));
  return name;
}

}  // namespace mapping
