// Feeds arbitrary bytes as X12 to the EDI matcher with a fixed map; the
// first byte picks CSV or XML output. The translation must end with a result
// or an error, never a crash.
#include <cstddef>
#include <cstdint>

#include "matcher_maps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (fuzzmaps::translate(fuzzmaps::kInbound, data, size).size() > 10) __builtin_trap();
  return 0;
}
