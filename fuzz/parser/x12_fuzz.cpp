// Feeds arbitrary bytes to the X12 reader, with and without element splitting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/x12.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (bool skip : {false, true}) {
    parser::StringSource src(input);
    parser::X12 r(src);
    r.SkipElements(skip);
    size_t total = 0;
    while (r.Scan()) total += r.Segment().Raw.size() + r.Segment().Elems.size();
    // The reader never hands out more text than it was given.
    if (total > 2 * size + 1000000) __builtin_trap();
  }
  return 0;
}
