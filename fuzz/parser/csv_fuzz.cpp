// Feeds arbitrary bytes to the CSV reader; the first byte picks the separator.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view sep(reinterpret_cast<const char*>(data), 1);
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  parser::StringSource src(input);
  parser::CSV r(src, sep);
  while (r.Scan()) {
    for (const auto& e : r.Segment().Elems) {
      if (e.Text.size() > input.size()) __builtin_trap();
    }
  }
  return 0;
}
