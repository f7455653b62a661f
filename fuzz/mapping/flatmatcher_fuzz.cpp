// Feeds arbitrary bytes as flat input (CSV or XML, by the first byte) to the
// flat matcher with a fixed map writing X12.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mapping/run.h"
#include "matcher_maps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static mapping::Map csv = fuzzmaps::load(fuzzmaps::kOutbound);
  static mapping::Map xml = [] {
    mapping::Map m = fuzzmaps::load(fuzzmaps::kOutbound);
    m.FlatFormat = "xml";
    return m;
  }();
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  parser::StringSource in(input);
  mapping::StringSink out;
  std::vector<std::string> warnings;
  (void)mapping::Translate(base::Context::background(), data[0] & 1 ? xml : csv, in, out, warnings);
  if (!warnings.empty()) __builtin_trap();  // the flat matcher adds none
  return 0;
}
