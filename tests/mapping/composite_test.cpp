// Composite elements in EDI output: components joined by the component
// separator, composites side by side kept apart, and an empty composite
// between elements with data keeping its place.
#include <gtest/gtest.h>

#include "translate.h"

namespace {

// HI: two composites side by side (the second's first component starts a
// new composite), then a simple element; CLM: a simple element, a
// composite, a simple element.
const std::string kMap =
    "u,out,output,X12,csv,004010,837,false,,~,*,:,\n"
    "1,S,HI,HI,,0,-1,[HI]\n"
    "\"    2\",U,,HI01-01,,0,,[A1]\n\"    3\",U,,HI01-02,,0,,[A2]\n"
    "\"    4\",U,,HI02-01,,-1,,[B1]\n\"    5\",U,,HI02-02,,0,,[B2]\n"
    "\"    6\",E,,HI03,,0,,[C]\n"
    "7,S,CLM,CLM,,0,-1,[CLM]\n"
    "\"    8\",E,,CLM01,,0,,[D]\n"
    "\"    9\",U,,CLM02-01,,0,,[E1]\n\"    10\",U,,CLM02-02,,0,,[E2]\n"
    "\"    11\",U,,CLM02-03,,0,,[E3]\n\"    12\",E,,CLM03,,0,,[F]\n";

TEST(CompositeOutput, ComponentsAndNeighbours) {
  struct Case {
    const char* record;
    const char* segment;
  };
  const Case cases[] = {
      {"HI,BK,0340,BF,V7389", "HI*BK:0340*BF:V7389~"},
      {"HI,BK,0340,BF,V7389,x", "HI*BK:0340*BF:V7389*x~"},
      {"HI,BK,,BF", "HI*BK*BF~"},
      {"HI,,,BF,V7389", "HI**BF:V7389~"},
      {"HI,,,,,x", "HI***x~"},
      {"HI,BK", "HI*BK~"},
      {"CLM,A,,,,B", "CLM*A**B~"},
      {"CLM,A,,2", "CLM*A*:2~"},
      {"CLM,A,1,,,B", "CLM*A*1*B~"},
      {"CLM,,1,2,3", "CLM**1:2:3~"},
  };
  for (const Case& c : cases) {
    auto m = maptest::mapFrom(kMap);
    auto t = maptest::translate(m, std::string(c.record) + "\n");
    ASSERT_FALSE(t.err) << t.err.text();
    EXPECT_EQ(t.out, c.segment) << c.record;
  }
}

TEST(CompositeOutput, TheMarkSurvivesTheMapFile) {
  auto m = maptest::mapFrom(kMap);
  EXPECT_TRUE(m.FindItem(4)->startsComposite());
  EXPECT_FALSE(m.FindItem(2)->startsComposite());
  std::string saved;
  m.Save(saved);
  EXPECT_NE(saved.find("\"    4\",U,,HI02-01,,-1,,[B1]\n"), std::string::npos) << saved;
}

}  // namespace
