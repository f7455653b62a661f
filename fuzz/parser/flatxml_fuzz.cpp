// Feeds arbitrary bytes to the flat-XML reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/flatxml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  parser::StringSource src(input);
  parser::FlatXML r(src);
  int expected = 0;
  while (r.Scan()) {
    // Indexes must run 0, 1, 2 without gap or repeat; the comparison uses the old value, then the
    // increment prepares the next.
    if (r.Segment().Index != expected++) __builtin_trap();
  }
  return 0;
}
