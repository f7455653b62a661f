// Feeds arbitrary bytes as flat input (CSV or XML, by the first byte) to the
// flat matcher with a fixed map writing X12.
#include <cstddef>
#include <cstdint>

#include "matcher_maps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The flat matcher adds no warnings.
  if (!fuzzmaps::translate(fuzzmaps::kOutbound, data, size).empty()) __builtin_trap();
  return 0;
}
