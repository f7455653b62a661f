// Feeds arbitrary bytes to the X12 reader and checks that each segment's
// elements are those of its text split on its own (the reader reuses slots
// from earlier segments), and that scanning by view sees the segments that
// scanning by copy sees.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "parser/x12.h"

namespace {

bool sameElements(const std::vector<parser::Element>& a, const std::vector<parser::Element>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Name != b[i].Name || a[i].Text != b[i].Text || a[i].Sub != b[i].Sub ||
        a[i].SubIndex != b[i].SubIndex) {
      return false;
    }
  }
  return true;
}

// The segment as splitting its raw text into fresh slots gives it; header
// mode when element 0 is "ISA".
bool sameAsAlone(const parser::Segment& s, std::tuple<char, char, char> seps) {
  char elemSep = std::get<1>(seps), subSep = std::get<2>(seps);
  std::vector<parser::Element> alone;
  parser::extract(s.Raw, elemSep, subSep, '\0', false, alone);
  if (!alone.empty() && alone[0].Text == "ISA") {
    alone.clear();
    parser::extract(s.Raw, elemSep, subSep, '\0', true, alone);
  }
  std::string tag = alone.empty() ? std::string() : alone[0].Text;
  return sameElements(s.Elems, alone) && s.Name == tag && s.Text == tag;
}

}  // namespace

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
      if (!sameAsAlone(s, r.Separators())) __builtin_trap();
      copies.push_back({s.Raw, header ? std::nullopt : std::optional(s.Name)});
    }
    // The reader never hands out more text than it was given.
    if (total > 2 * size + 1000000) __builtin_trap();
  }
  parser::StringSource src(input);
  parser::X12 r(src);
  size_t i = 0;
  while (r.scanView()) {
    const parser::SegmentView& v = r.view();
    if (i >= copies.size() || v.Index != static_cast<int>(i + 1)) __builtin_trap();
    if (v.Raw != copies[i].raw) __builtin_trap();
    if (copies[i].tag && v.Name != *copies[i].tag) __builtin_trap();
    ++i;
  }
  if (i != copies.size()) __builtin_trap();
  return 0;
}
