// Feeds arbitrary bytes to the X12 reader, with and without element splitting,
// and checks that scanning by view sees the segments that scanning by copy sees.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/x12.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> copies;
  for (bool skip : {false, true}) {
    parser::StringSource src(input);
    parser::X12 r(src);
    r.SkipElements(skip);
    size_t total = 0;
    while (r.Scan()) {
      const parser::Segment& s = r.Segment();
      total += s.Raw.size() + s.Elems.size();
      // Element 0 is the tag whether elements are split or not.
      if (!s.Elems.empty() && s.Elems[0].Text != s.Name) __builtin_trap();
      if (skip) copies.push_back(s.Name + '\n' + s.Raw);
    }
    // The reader never hands out more text than it was given.
    if (total > 2 * size + 1000000) __builtin_trap();
  }
  parser::StringSource src(input);
  parser::X12 r(src);
  size_t i = 0;
  while (r.ScanView()) {
    const parser::SegmentView& v = r.View();
    if (i >= copies.size() || v.Index != static_cast<int>(i + 1)) __builtin_trap();
    if (std::string(v.Name) + '\n' + std::string(v.Raw) != copies[i]) __builtin_trap();
    ++i;
  }
  if (i != copies.size()) __builtin_trap();
  return 0;
}
