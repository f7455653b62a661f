#include "validstd/records.h"

#include <gtest/gtest.h>

namespace validstd {
namespace {

TEST(DecodeRecord, MatchesMemberNamesWithoutRegardToCase) {
  Segment s;
  ASSERT_TRUE(DecodeRecord(
      R"({"segmid":"N1","LEVEL":2,"loopstart":1,"Req":"M","maxloop":">1","LoopRpt":"200"})", s));
  EXPECT_EQ(s.SegmID, "N1");
  EXPECT_EQ(s.Level, 2);
  EXPECT_EQ(s.LoopStart, 1);
  EXPECT_EQ(s.Req, "M");
  EXPECT_EQ(s.MaxLoop, ">1");
  EXPECT_EQ(s.LoopRpt, "200");
}

TEST(DecodeRecord, IgnoresUnknownNestedAndMistypedMembers) {
  Element e;
  ASSERT_TRUE(DecodeRecord(R"({"Extra":{"ElemID":"bad","Offset":9},"List":[1,{"Name":"x"}],)"
                           R"("ElemID":"C040","Subelements":true,"Offset":"3","MinSize":1.5,)"
                           R"("MaxSize":30,"Name":null,"Typ":7})",
                           e));
  EXPECT_EQ(e.ElemID, "C040");
  EXPECT_TRUE(e.Subelements);
  EXPECT_EQ(e.Offset, 0);
  EXPECT_EQ(e.MinSize, 0);
  EXPECT_EQ(e.MaxSize, 30);
  EXPECT_EQ(e.Name, "");
  EXPECT_EQ(e.Typ, "");
}

TEST(DecodeRecord, RejectsTextThatIsNotAnObject) {
  Definition d;
  for (const char* text : {"", "[1,2]", "\"code\"", "12", "{\"Code\":", "{\"Code\":\"A\"} x"}) {
    EXPECT_FALSE(DecodeRecord(text, d)) << text;
  }
}

TEST(DecodeRecord, ReadsWhatEncodingWrote) {
  SyntaxRule rule;
  rule.TsRelease = "5010";
  rule.SegmElemID = "N1";
  rule.Pos1 = 2;
  rule.Pos2 = 3;
  rule.AtLeastOne = true;
  nlohmann::json j = rule;
  SyntaxRule back;
  ASSERT_TRUE(DecodeRecord(j.dump(), back));
  EXPECT_EQ(back.SegmElemID, "N1");
  EXPECT_EQ(back.Pos1, 2);
  EXPECT_EQ(back.Pos2, 3);
  EXPECT_EQ(back.Pos3, 0);
  EXPECT_TRUE(back.AtLeastOne);
  EXPECT_FALSE(back.Either);
  EXPECT_EQ(j.size(), 13u);
}

}  // namespace
}  // namespace validstd
