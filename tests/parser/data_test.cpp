/*
 * Checks how a segment and its elements are read, copied and printed. The segment tests start from
 * one sample whose four elements include a two-part composite, and the last test prints elements
 * built on the spot.
 */
#include "parser/data.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

parser::Segment sample() {
  parser::Segment s;
  s.Index = 7;
  s.Name = s.Text = "SV1";
  s.Raw = "SV1*HC:99*40";
  s.Elems = {{"0:0", "SV1", false, 0},
             {"1:0", "HC", true, 0},
             {"1:1", "99", true, 1},
             {"2:0", "40", false, 0}};
  return s;
}

TEST(Segment, Accessors) {
  parser::Segment s = sample();
  EXPECT_EQ(s.String(), "SV1*HC:99*40");
  // The number is a position in Elems, not an element label: 2 picks the entry labelled 1:1.
  // Positions run 0 to 3 here, so 4 and -1 both give the default.
  EXPECT_EQ(s.GetDefault(2, "d"), "99");
  EXPECT_EQ(s.GetDefault(4, "d"), "d");
  EXPECT_EQ(s.GetDefault(-1, "d"), "d");
  EXPECT_EQ(s.ElemsRaw(), (std::vector<std::string>{"SV1", "HC", "99", "40"}));
}

TEST(Segment, CopyKeepsIndexTextAndElementsOnly) {
  parser::Segment s = sample();
  parser::Segment c = s.Copy();
  // Changed after the copy, so the old texts below show that the copy holds its own elements.
  s.Elems[1].Text = "changed";
  EXPECT_EQ(c.Index, 7);
  EXPECT_EQ(c.Text, "SV1");
  EXPECT_TRUE(c.Name.empty());
  EXPECT_TRUE(c.Raw.empty());
  EXPECT_EQ(c.ElemsRaw(), (std::vector<std::string>{"SV1", "HC", "99", "40"}));
}

TEST(Segment, Dump) {
  std::ostringstream out;
  sample().Dump(out);
  EXPECT_EQ(out.str(), "SV1 SV1 0\nSV1 HC 0\nSV1 99 1\nSV1 40 0\n");
}

TEST(Element, String) {
  EXPECT_EQ((parser::Element{"3:1", "B", true, 1}.String()), "3:1:'B'");
  // Sub alone does not select the colon: with SubIndex 0 the element prints with a star.
  EXPECT_EQ((parser::Element{"3:0", "B", true, 0}.String()), "3:0*'B'");
  EXPECT_EQ((parser::Element{"qty", "5", false, 0}.String()), "qty*'5'");
  EXPECT_EQ((parser::Element{"", "raw", false, 2}.String()), "raw");
}

}  // namespace
