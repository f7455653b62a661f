// Feeds arbitrary bytes as X12 to the EDI matcher with a fixed map; the
// first byte picks CSV or XML output. The translation must end with a result
// or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mapping/run.h"
#include "matcher_maps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static mapping::Map csv = fuzzmaps::load(fuzzmaps::kInbound);
  static mapping::Map xml = [] {
    mapping::Map m = fuzzmaps::load(fuzzmaps::kInbound);
    m.FlatFormat = "xml";
    return m;
  }();
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  parser::StringSource in(input);
  mapping::StringSink out;
  std::vector<std::string> warnings;
  (void)mapping::Translate(base::Context::background(), data[0] & 1 ? xml : csv, in, out, warnings);
  if (warnings.size() > 10) __builtin_trap();
  return 0;
}
