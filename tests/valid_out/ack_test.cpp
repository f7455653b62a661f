// The 997, 999 and TA1 writers from hand-made run records, and the
// substitution expressions.
#include "validout/ack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "fixture.h"
#include "validout/controlnum.h"
#include "validout/driver.h"
#include "validout/producers.h"

namespace valid {
namespace {

// Index 0 holds the segment name, so an index equals the element number: kISA[12] is ISA12 and
// kISA[13] the control number. The IDs are padded to the fixed 15 characters.
const SegmentData kISA = {"ISA",
                          "00",
                          "          ",
                          "00",
                          "          ",
                          "ZZ",
                          "SENDER         ",
                          "ZZ",
                          "RECEIVER       ",
                          "210101",
                          "1200",
                          "U",
                          "00401",
                          "000000007",
                          "0",
                          "P",
                          ">"};
const SegmentData kGS = {"GS", "PO", "SENDAPP", "RECVAPP", "20210101", "1200", "42", "X", "004010"};

// Takes the segment by value, so the shared kISA stays unchanged.
SegmentData withVersion(SegmentData seg, const std::string& isa12) {
  seg[12] = isa12;
  return seg;
}

// The three control numbers tie a finding to its transaction set; "000000007" and "42" must equal
// kISA[13] and kGS[6]. indexST is the segment position that AK3 reports.
ReportItem findingIn(const std::string& st, const std::string& segm, int indexST) {
  ReportItem item;
  item.IsaControl = "000000007";
  item.GsControl = "42";
  item.StControl = st;
  item.SegmId = segm;
  item.SegmIndexST = indexST;
  return item;
}

// A validation whose run record holds one interchange with one group of two
// transaction sets; the second set has one finding on its PO1.
Validation twoSetRun(const std::string& isa12 = "00401", const std::string& gs08 = "004010") {
  Validation v;
  v.runtime = RunRecord::fresh();
  v.runtime.eleTerm = "*";
  v.runtime.segTerm = "~";
  v.runtime.subeleTerm = ">";
  SegmentData gs = kGS;
  gs[8] = gs08;
  // Only envelope segments are recorded, no body segments. GE01 is 2 for the two sets, and the
  // control numbers in SE, GE and IEA match their openers.
  v.runtime.envelope = {withVersion(kISA, isa12), gs,
                        {"ST", "850", "0001"},    {"SE", "5", "0001"},
                        {"ST", "850", "0002"},    {"SE", "6", "0002"},
                        {"GE", "2", "42"},        {"IEA", "1", "000000007"}};
  v.runtime.items = {findingIn("0002", "PO1", 4)};
  return v;
}

// The control numbers restart at 1 for each test.
class AckTest : public ::testing::Test {
 protected:
  // Without this the expected 100000001 would depend on which tests ran before. Removing a file
  // that does not exist is no error. Within one test the numbers go on counting from call to call.
  void SetUp() override { std::filesystem::remove(CtrlDir() + "/controlnum.json"); }

  // The written segments with today's date and time fields blanked out.
  static std::vector<std::string> segments(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string seg;
    while (std::getline(in, seg, '~')) {
      // With CRLF on, the line break follows the terminator and so starts the next piece; after
      // the last "~" it leaves one empty entry.
      if (seg.rfind("\r\n", 0) == 0) seg.erase(0, 2);
      out.push_back(seg);
    }
    return out;
  }
  // Blanks ISA09 and ISA10 (six and four digits after eight elements) and GS04 and GS05 (eight and
  // four digits after three). "GS*PO*A*B*20210101*1200*" becomes "GS*PO*A*B*D*T*"; other segments,
  // TA1 included, come back unchanged.
  static std::string blankClock(std::string seg) {
    static const std::regex isa(R"(^(ISA(\*[^*]*){8})\*\d{6}\*\d{4}\*)");
    static const std::regex gs(R"(^(GS(\*[^*]*){3})\*\d{8}\*\d{4}\*)");
    seg = std::regex_replace(seg, isa, "$1*D*T*");
    return std::regex_replace(seg, gs, "$1*D*T*");
  }
  // A writer error fails the test but does not end it, so callers still get whatever was written.
  static std::vector<std::string> ack(Validation& v, int transaction) {
    std::ostringstream out;
    EXPECT_FALSE(Output99X(out, v, transaction));
    std::vector<std::string> segs;
    for (auto& s : segments(out.str())) segs.push_back(blankClock(s));
    return segs;
  }
};

TEST_F(AckTest, AcknowledgesEachSetWithAK2AndAK3) {
  Validation v = twoSetRun();
  v.AK2 = v.AK3 = true;
  // Sender and receiver trade places in ISA and GS. Set 0001 has no finding and gets AK5*A; the
  // PO1 finding at position 4 gives set 0002 its AK3 and a rejection. AK9 then reads: partly
  // accepted, 2 sets included, 2 received, 1 accepted. SE01 is 9, counting ST through SE.
  EXPECT_EQ(ack(v, 997), (std::vector<std::string>{
                             "ISA*00*          *00*          *ZZ*RECEIVER       *ZZ*SENDER         "
                             "*D*T*U*00401*100000001*0*P*>",
                             "GS*PO*RECVAPP*SENDAPP*D*T*100000001*X*004010",
                             "ST*997*100000001",
                             "AK1*PO*42",
                             "AK2*850*0001",
                             "AK5*A",
                             "AK2*850*0002",
                             "AK3*PO1*4**8",
                             "AK5*R*5",
                             "AK9*P*2*2*1",
                             "SE*9*100000001",
                             "GE*1*100000001",
                             "IEA*1*100000001",
                         }));
}

TEST_F(AckTest, WithoutAK2OnlyTheGroupIsAcknowledged) {
  Validation v = twoSetRun();
  auto segs = ack(v, 997);
  // Three closing and opening pairs (ISA, GS, ST) plus AK1 and AK9 make 8. The group status still
  // counts the rejected set, though no AK2 names it.
  ASSERT_EQ(segs.size(), 8u);
  EXPECT_EQ(segs[3], "AK1*PO*42");
  EXPECT_EQ(segs[4], "AK9*P*2*2*1");
  EXPECT_EQ(segs[5], "SE*4*100000001");
}

TEST_F(AckTest, GroupStatusFollowsTheFindings) {
  Validation clean = twoSetRun();
  clean.runtime.items.clear();
  // AK2 is off, so index 4 is AK9. No findings give A with 2 accepted sets; a finding in each set,
  // below, gives R with 0.
  EXPECT_EQ(ack(clean, 997)[4], "AK9*A*2*2*2");

  Validation allBad = twoSetRun();
  allBad.runtime.items.push_back(findingIn("0001", "N1", 2));
  EXPECT_EQ(ack(allBad, 997)[4], "AK9*R*2*2*0");
}

TEST_F(AckTest, Release5UsesIK5AndThreeElementAK1) {
  Validation v = twoSetRun("00501", "005010X222A1");
  v.AK2 = v.AK3 = true;
  v.CRLF = true;
  // Uses the raw text, since segments() would strip the line breaks under test. Only the set-level
  // segments change to IK3 and IK5; AK1 keeps its name and gains GS08 as its third element, as
  // does ST.
  std::ostringstream out;
  EXPECT_FALSE(Output99X(out, v, 999));
  std::string text = out.str();
  EXPECT_NE(text.find("~\r\nST*999*100000001*005010X222A1~\r\nAK1*PO*42*005010X222A1~\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("IK3*PO1*4**8~\r\nIK5*R*5~\r\n"), std::string::npos) << text;
  // The last segment gets a line break too.
  EXPECT_EQ(text.substr(text.size() - 3), "~\r\n");
}

TEST_F(AckTest, EnvelopeErrorLeavesTheAckEmptyButTA1Rejects) {
  Validation v = twoSetRun();
  v.runtime.hasEnvelopeErr = true;
  v.runtime.envelopeErr = {0};
  // An empty result without an error is expected here, since ack() itself checks that the writer
  // succeeded.
  EXPECT_TRUE(ack(v, 997).empty());
  EXPECT_TRUE(ack(v, 999).empty());

  std::ostringstream out;
  EXPECT_FALSE(outputTa1Interchanges(out, v));
  auto segs = segments(out.str());
  ASSERT_EQ(segs.size(), 3u);
  // Still number 1, so the two empty acknowledgments used up no ISA number.
  EXPECT_EQ(blankClock(segs[0]),
            "ISA*00*          *00*          *ZZ*RECEIVER       *ZZ*SENDER         "
            "*D*T*U*00401*100000001*0*P*>");
  // Carries the control number, date and time of the received ISA, not today's, so it needs no
  // blanking.
  EXPECT_EQ(segs[1], "TA1*000000007*210101*1200*R*024");
  EXPECT_EQ(segs[2], "IEA*0*100000001");
}

TEST_F(AckTest, TwoInterchangesCountTheirOwnGroupsAndDrawOwnNumbers) {
  Validation v = twoSetRun();
  auto first = v.runtime.envelope;
  SegmentData isa2 = kISA;
  isa2[13] = "000000008";
  // The second interchange has two groups, the latter without any sets, so its IEA01 must be 2
  // while the first keeps 1.
  v.runtime.envelope.push_back(isa2);
  v.runtime.envelope.push_back(kGS);
  v.runtime.envelope.push_back({"ST", "850", "0001"});
  v.runtime.envelope.push_back({"SE", "3", "0001"});
  v.runtime.envelope.push_back({"GE", "1", "42"});
  v.runtime.envelope.push_back(kGS);
  v.runtime.envelope.push_back({"GE", "0", "42"});
  v.runtime.envelope.push_back({"IEA", "2", "000000008"});
  auto segs = ack(v, 997);
  std::vector<std::string> ieas;
  for (auto& s : segs) {
    if (s.rfind("IEA", 0) == 0) ieas.push_back(s);
  }
  // Each input interchange is answered by an interchange of its own, with a newly drawn ISA
  // number.
  EXPECT_EQ(ieas, (std::vector<std::string>{"IEA*1*100000001", "IEA*2*100000002"}));

  std::ostringstream out;
  EXPECT_FALSE(outputTa1Interchanges(out, v));
  auto ta1 = segments(out.str());
  ASSERT_EQ(ta1.size(), 6u);
  // Accepted despite the PO1 finding: TA1 judges the envelope, not the contents of the sets.
  EXPECT_EQ(ta1[1], "TA1*000000007*210101*1200*A*000");
  EXPECT_EQ(ta1[5], "IEA*0*100000004");  // the 997 above drew ISA numbers 1 and 2
}

TEST_F(AckTest, SubstitutionsReplaceAckValues) {
  Validation v = twoSetRun("00501", "005010X222A1");
  // The value is inserted as written, so MYID is padded here to the 15 characters of ISA06.
  ASSERT_FALSE(valid::SetSub99x(v, 997, "ISA06=MYID           ,GS02=MYAPP,GS03=THEM,GS01=FA"));
  // Adds to the earlier substitutions instead of replacing them, and applies to the 999 only: GS01
  // below is still FA.
  ASSERT_FALSE(valid::SetSub99x(v, 999, "GS01=XX"));
  auto segs = ack(v, 997);
  EXPECT_NE(segs[0].find("*ZZ*MYID           *ZZ*SENDER         *"), std::string::npos) << segs[0];
  EXPECT_EQ(segs[1], "GS*FA*MYAPP*THEM*D*T*100000001*X*005010X222A1");
  // ST03 is taken through the GS03 substitution; AK1 keeps the input's values.
  EXPECT_EQ(segs[2], "ST*997*100000001*THEM");
  EXPECT_EQ(segs[3], "AK1*PO*42*005010X222A1");
}

// The index in an error counts items from 1, and items parsed before the bad one stay in Sub99x:
// "GS01=FA,ISA06" fails at 2 and leaves 1. A trailing comma makes an empty, and so bad, last item.
// Spaces are not trimmed, which spoils a segment name but is kept in a value.
TEST(Sub99xExpressions, ParsesOrFailsAtTheFirstBadItem) {
  struct Case {
    const char* expr;
    const char* error;  // empty: parses
    size_t parsed;
  } cases[] = {
      {"", "", 0},
      {"ISA06=MYID,GS02=APP", "", 2},
      {"ST03= spaced ", "", 1},
      {"GS01=FA,ISA06", "wrong expression at index 2", 1},
      {"GS01=A=B", "wrong expression at index 1", 0},
      {"XX01=A", "wrong segment \"XX01\"", 0},
      {" GS01=A", "wrong segment \" GS01\"", 0},
      {"GSX=A", "wrong element index in \"GSX\"", 0},
      {"ISA=A", "wrong element index in \"ISA\"", 0},
      {"GS01=A,", "wrong expression at index 2", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    Validation v;
    base::Error err = valid::SetSub99x(v, 997, c.expr);
    EXPECT_EQ(err.text(), c.error);
    EXPECT_EQ(v.Sub99x.size(), c.parsed);
  }
  Validation v;
  ASSERT_FALSE(valid::SetSub99x(v, 999, "ST03= x "));
  EXPECT_EQ(v.Sub99x[0].transaction, 999);
  EXPECT_EQ(v.Sub99x[0].segment, "ST");
  EXPECT_EQ(v.Sub99x[0].element, 3);
  EXPECT_EQ(v.Sub99x[0].value, " x ");
}

TEST(Subst, FirstMatchingSubstitutionElseTheField) {
  std::vector<Sub99x> subs = {{999, "GS", 2, "A"}, {997, "GS", 2, "B"}, {997, "GS", 2, "C"}};
  SegmentData gs = {"GS", "PO", "S", "R"};
  // The 999 entry is passed over and the first of the two 997 entries wins. With no match, as for
  // element 3, the segment's own field is returned, and a field past the end of the segment gives
  // an empty string.
  EXPECT_EQ(Subst(subs, gs, 3, 997, 2), "B");
  EXPECT_EQ(Subst(subs, gs, 3, 997, 3), "R");
  EXPECT_EQ(Subst(subs, gs, 9, 997, 9), "");
  EXPECT_EQ(Subst(subs, {"ISA"}, 2, 997, 2), "");
}

}  // namespace
}  // namespace valid
