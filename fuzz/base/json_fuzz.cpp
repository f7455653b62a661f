// Reads arbitrary text as a JSON value the way the job-file reader does, and
// writes every string it finds back with the job-file escapes: the result
// must again read as the same string.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"

namespace {

void checkStrings(const base::json::Value& v) {
  if (v.kind == base::json::Value::String) {
    std::string written;
    base::json::appendString(written, v.text);
    base::json::Cursor again(written);
    auto back = again.value();
    if (!back || back->kind != base::json::Value::String) std::abort();
    // Invalid UTF-8 is written as U+FFFD, so only valid text must survive.
    std::string rewritten;
    base::json::appendString(rewritten, back->text);
    if (rewritten != written) std::abort();
  }
  for (const auto& item : v.items) checkStrings(item);
  for (const auto& member : v.members) checkStrings(member.second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::json::Cursor cur(std::string_view(reinterpret_cast<const char*>(data), size));
  auto value = cur.value();
  if (value) checkStrings(*value);
  return 0;
}
