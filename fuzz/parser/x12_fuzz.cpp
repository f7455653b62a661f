// Feeds arbitrary bytes to the X12 reader and checks that scanning by view
// sees the segments that scanning by copy sees.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/x12.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // What scanning by copy saw of each segment: its raw text, and its tag
  // unless the segment begins with "ISA": an ISA header is split in header
  // mode, which may keep more in element 0 than the view's tag (a
  // sub-element separator there does not cut) or leave no element at all.
  struct Seen {
    std::string raw;
    std::optional<std::string> tag;
  };
  std::vector<Seen> copies;
  {
    parser::StringSource src(input);
    parser::X12 r(src);
    size_t total = 0;
    while (r.Scan()) {
      const parser::Segment& s = r.Segment();
      total += s.Raw.size() + s.Elems.size();
      bool header = s.Raw.compare(0, 3, "ISA") == 0;
      copies.push_back({s.Raw, header ? std::nullopt : std::optional(s.Name)});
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
    if (v.Raw != copies[i].raw) __builtin_trap();
    if (copies[i].tag && v.Name != *copies[i].tag) __builtin_trap();
    ++i;
  }
  if (i != copies.size()) __builtin_trap();
  return 0;
}
