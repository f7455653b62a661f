#include "parser/samples.h"

#include <gtest/gtest.h>

#include <string>

#include "parser/source.h"
#include "parser/x12.h"

namespace {

// Samples whose segments are not where the reader looks for them (see the
// samples README): an ISA that is not the fixed 106-byte form, or lines
// indented after a byte-order mark.
bool notFixedWidth(const std::string& file) {
  for (const char* f : {"4010-850-bots-5.x12", "4010-850-stupidedi-1.x12",
                        "2001-830-stupidedi-1.x12", "4010-846-oopf-1.x12", "5010-945-oopf-1.x12"}) {
    if (file == f) return true;
  }
  return false;
}

TEST(X12Samples, EveryRealInterchangeReads) {
  auto all = testdata::samples();
  ASSERT_GT(all.size(), 50u) << "samples index not found under " << testdata::samplesDir();
  for (const auto& s : all) {
    std::string path = testdata::samplesDir() + "/" + s.file;
    parser::FileSource src;
    ASSERT_TRUE(src.open(path).ok()) << path;
    parser::X12 r(src);
    int st = 0, isa = 0, segments = 0;
    while (r.Scan()) {
      ++segments;
      const auto& seg = r.Segment();
      EXPECT_EQ(seg.Index, segments);
      if (seg.Name == "ST") ++st;
      if (seg.Name == "ISA") ++isa;
    }
    EXPECT_TRUE(r.Err().ok()) << s.file << ": " << r.Err().text();
    if (notFixedWidth(s.file)) continue;  // separators are not at their fixed places
    EXPECT_EQ(st, s.st) << s.file;
    EXPECT_EQ(isa, s.isa) << s.file;
  }
}

}  // namespace
