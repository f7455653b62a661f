// Envelope checks, order rules and the recording rules of findings, on small
// interchanges validated against the 4010 purchase order definitions.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "valid/errors.h"
#include "valid/runner.h"
#include "x12fixture.h"

namespace valid {
namespace {

using ::testing::ElementsAre;
using valid_test::findings;
using valid_test::interchange;
using valid_test::isaHeader;
using valid_test::TempDir;

// With ST and SE around them these three segments make a set of five, hence the `SE*5*0001` that
// the tests below replace.
const std::vector<std::string> kOrderBody = {"BEG*00*SA*PO1**20201231",
                                             "PO1*1*2*EA*10**VP*ABC*BP*DEF", "CTT*1"};

// The tests edit this text by searching for exact pieces such as `GE*1*1~IEA*1*000000001~`, so a
// change to the body or to the control numbers has to be carried over to them.
std::string validOrder() { return interchange("004010", "850", kOrderBody); }

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  // A piece that isn't found fails the test; otherwise the case would quietly run on the
  // unchanged, valid order. The text is then returned as it was, because std::string::replace
  // throws for a position of npos.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Envelope, ValidInterchangeHasNoFindings) {
  TempDir dir;
  Validation v = valid_test::taskLikeValidation();
  // The 997 makes the run keep its copies of ST and SE, which the six entries below depend on.
  v.Out997 = true;
  base::Error err = valid_test::validateFile(v, dir.write("po.x12", validOrder()));
  EXPECT_FALSE(err) << err.text();
  EXPECT_THAT(findings(v), ElementsAre());
  const RunRecord& rec = v.runtime;
  // The copies stand in file order: ISA, GS, ST, SE, GE, IEA. Index 2 is therefore the ST, with
  // its ID as the first entry.
  ASSERT_EQ(rec.envelope.size(), 6u);
  EXPECT_EQ(rec.envelope[2], (SegmentData{"ST", "850", "0001"}));
  EXPECT_FALSE(rec.hasEnvelopeErr);
  EXPECT_EQ(rec.eleTerm, "*");
  EXPECT_EQ(rec.segTerm, "~");
  EXPECT_EQ(rec.subeleTerm, ":");
}

// Each case damages one place of a valid order and lists the findings in the order they are
// recorded. Most of the damage leaves the rest readable, and one change can break several rules: a
// GS04 of seven digits is both too short and not eight characters long. The case with ISA06 short
// and ISA08 long moves one blank from the sender to the receiver, so the header keeps its total
// length and only the two elements are wrong.
TEST(Envelope, FindingsAndCriticalErrors) {
  std::string good = validOrder();
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> findings;
    // Null means that the run must end without an error however many findings it made. Otherwise
    // this is the error that ends the file, which is returned besides the findings recorded up to
    // then.
    const base::Error* critical;
  } cases[] = {
      {"ISA with 15 elements",
       replaced(good, "*0*T*:~", "*0*T:~"),
       {"EE ISA must have 16 elements."},
       &ErrISAElems},
      {"ISA06 short, ISA08 long",
       replaced(good, "SENDER         *ZZ*RECEIVER       ", "SENDER        *ZZ*RECEIVER        "),
       {"EE ISA element 6 has incorrect length", "EE ISA element 8 has incorrect length"},
       nullptr},
      {"ISA values not allowed",
       replaced(replaced(good, "ISA*00", "ISA*09"), "*0*T*", "*0*X*"),
       {"EE ISA element 1 has not allowed value.", "EE ISA element 15 has not allowed value."},
       nullptr},
      {"ISA date and time",
       replaced(good, "201231*1200", "201331*2400"),
       {"EF Element ISA09 has invalid date.", "EF Element ISA10 has invalid hours."},
       nullptr},
      {"GS with 7 elements",
       replaced(good, "*X*004010~", "*004010~"),
       {"EE GS must have 8 elements."},
       &ErrGSElemCount},
      {"GS08 of an older release",
       replaced(good, "*X*004010~", "*X*003040~"),
       {"EE GS08 standards release unrecognized.",
        "EE GS08 standards release unrecognized. Unable to process this standard."},
       &ErrGSStdUnrecognized},
      {"GS08 of five characters",
       replaced(good, "*X*004010~", "*X*00401~"),
       {"EE GS08 standards release must be at least 6 characters long."},
       &ErrUnknownGSStd},
      {"GS08 unknown prefix of a known release",
       replaced(good, "*X*004010~", "*X*004099~"),
       {"EE GS08 standards release unrecognized."},
       nullptr},
      {"GS lengths, identifier, agency",
       replaced(good, "GS*PO*SENDER*RECEIVER*20201231*1200*1*X",
                "GS*P*SENDER*RECEIVER*2020123*1200*1*Q"),
       {"EE GS element 1 is too short.", "EE GS element 4 is too short.",
        "EF Element GS04 must be 8 characters long.", "EE GS element 7 has not allowed value."},
       nullptr},
      {"GS01 unknown",
       replaced(good, "GS*PO", "GS*QQ"),
       {"EE GS01 functional identifier reference unrecognized."},
       nullptr},
      {"GS01 blank and T", replaced(good, "GS*PO", "GS* T"), {}, nullptr},
      {"GS08 of the last 0060 subrelease", replaced(good, "*X*004010~", "*X*006052~"), {}, nullptr},
      {"GS08 past the known 0060 subreleases",
       replaced(good, "*X*004010~", "*X*006060~"),
       {"EE GS08 standards release unrecognized."},
       nullptr},
      {"ST01 not a number",
       replaced(good, "ST*850*0001", "ST*85X*0001"),
       {"EE ST transaction set must be a valid number.",
        "EE Transaction [0] not found in release [004010]"},
       &ErrTransMissingInDB},
      {"transaction set missing in the database",
       replaced(good, "ST*850*0001", "ST*123*0001"),
       {"EE Transaction [123] not found in release [004010]"},
       &ErrTransMissingInDB},
      {"ST with one element",
       replaced(good, "ST*850*0001", "ST*850"),
       {"EE ST must have at least 2 elements."},
       &ErrSTMissingElems},
      {"ST02 and ST03 lengths",
       replaced(good, "ST*850*0001", "ST*850*001*"),
       // ST is then checked like a body segment: its 4010 definition has
       // two elements, so the empty third one fails each element check.
       {"EE ST02 expected length should be 4 to 9 alphanumeric.",
        "EE ST03 expected length should be 1 to 35 alphanumeric.",
        "EL Element 2 is shorter than allowed minimal length of 4.",
        "GE Segment contains too many elements. Expected: 2, Found: 3",
        "GE Segment contains too many elements. Expected: 2, Found: 3",
        "GE Segment contains too many elements. Expected: 2, Found: 3",
        "EE ST and SE functional group control numbers do not match."},
       nullptr},
      {"SE count and control",
       replaced(good, "SE*5*0001", "SE*6*0002"),
       {"EE SE has wrong number of included segments.",
        "EE ST and SE functional group control numbers do not match."},
       nullptr},
      {"counts are compared as texts",
       replaced(good, "SE*5*0001", "SE*05*0001"),
       {"EE SE has wrong number of included segments."},
       nullptr},
      {"GE and IEA counts and controls",
       replaced(good, "GE*1*1~IEA*1*000000001", "GE*2*7~IEA*3*000000002"),
       {"EE GE has wrong number of included transactions.",
        "EE GS and GE functional group control numbers do not match.",
        "EE IEA has wrong number of included functional groups.",
        "EE IEA and ISA interchange control numbers do not match"},
       nullptr},
      {"file ends after GE",
       replaced(good, "IEA*1*000000001~", ""),
       {"EE IEA must be last segment."},
       nullptr},
      {"GS directly after IEA",
       good + "GS*PO*SENDER*RECEIVER*20201231*1200*2*X*004010~GE*0*2~",
       {"SL GS segment has to be after ISA", "SL GE segment has to be after SE",
        "EE IEA must be last segment."},
       nullptr},
      {"segment after SE",
       replaced(good, "GE*1*1~", "CTT*1~GE*1*1~"),
       {"SL SE segment has to be before ST or GE", "SL GE segment has to be after SE"},
       nullptr},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // A new Validation for each case, since findings are collected in it and would carry over into
    // the next.
    Validation v = valid_test::taskLikeValidation();
    base::Error err = valid_test::validateFile(v, dir.write("in.x12", c.content));
    // These checks don't end the test, so one wrong case doesn't hide the results of those after
    // it.
    EXPECT_EQ(findings(v), c.findings) << c.name;
    if (c.critical) {
      EXPECT_TRUE(err.is(*c.critical)) << c.name << ": " << err.text();
    } else {
      EXPECT_FALSE(err) << c.name << ": " << err.text();
    }
  }
}

TEST(Envelope, FindingRecordsWhereItWasFound) {
  TempDir dir;
  std::string content = replaced(validOrder(), "SE*5*0001", "SE*6*0001");
  Validation v = valid_test::taskLikeValidation();
  // With the 999 asked for, the SE is kept among the envelope copies, so the finding can be tied
  // to it further down.
  v.Out999 = true;
  // A finding alone is not a failure of the run: the returned error stays empty and the result is
  // read from the items.
  ASSERT_FALSE(valid_test::validateFile(v, dir.write("in.x12", content)));
  ASSERT_EQ(v.ItemsCount(), 1);
  const ReportItem& item = v.Items()[0];
  EXPECT_EQ(item.ErrCode, "EE");
  // Findings are numbered from 0.
  EXPECT_EQ(item.Seq, 0);
  EXPECT_EQ(item.SegmId, "SE");
  // Envelope checks run before the position walk: the path is still the
  // previous segment's.
  EXPECT_EQ(item.CurrPath, "/CTT");
  // The key is built from the segment ID, the error code and the path. It holds no segment number,
  // so the same fault in repeated segments gives the same key.
  EXPECT_EQ(item.UniqueId, "SE_EE_/CTT");
  EXPECT_EQ(item.IsaControl, "000000001");
  EXPECT_EQ(item.GsControl, "1");
  EXPECT_EQ(item.StControl, "0001");
  // Counted from 1 over the whole file: ISA, GS, ST, BEG, PO1, CTT, SE.
  EXPECT_EQ(item.SegmIndex, 7);
  // Counted from the ST, which is 1 itself; this is the same number that the SE should have held.
  EXPECT_EQ(item.SegmIndexST, 5);
  EXPECT_EQ(item.AK3Code, 8);
  // Value is what the file says and Expected what was counted.
  EXPECT_EQ(item.Value, "6");
  EXPECT_EQ(item.Expected, (std::vector<std::string>{"5"}));
  // The trace holds every segment from the ISA to the SE here, as the file is still shorter than
  // the trace can be.
  ASSERT_EQ(item.Trace.size(), 7u);
  EXPECT_EQ(item.Trace.front().substr(0, 3), "ISA");
  EXPECT_EQ(item.SegmText, "SE*6*0001");
  EXPECT_TRUE(v.runtime.hasEnvelopeErr);
  // The marks are indexes into the envelope copies: ISA 0, GS 1, ST 2, SE 3.
  EXPECT_EQ(v.runtime.envelopeErr, (std::set<size_t>{3}));
  EXPECT_EQ(v.runtime.errCodes.at("EE"), "Envelope error");
}

// Without a 997 or 999 nothing reads the ST and SE copies, so none are kept
// (memory stays flat over many transaction sets); an SE finding is still an
// envelope error.
TEST(Envelope, SetCopiesAreKeptOnlyForAcknowledgments) {
  TempDir dir;
  std::string content = replaced(validOrder(), "SE*5*0001", "SE*6*0001");
  // Neither Out997 nor Out999 is turned on here, which is the only difference in settings from the
  // test above.
  Validation v = valid_test::taskLikeValidation();
  ASSERT_FALSE(valid_test::validateFile(v, dir.write("in.x12", content)));
  std::vector<std::string> ids;
  for (const SegmentData& copy : v.runtime.envelope) ids.push_back(copy[0]);
  EXPECT_THAT(ids, ElementsAre("ISA", "GS", "GE", "IEA"));
  EXPECT_TRUE(v.runtime.hasEnvelopeErr);
  // A mark is an index into the copies, and with the SE not copied there is nothing to point at.
  // The flag alone reports the error, so code that needs to know whether the envelope failed can't
  // go by the marks.
  EXPECT_TRUE(v.runtime.envelopeErr.empty());
}

TEST(Envelope, TraceKeepsTheSegmentAndTenBefore) {
  std::vector<std::string> body = {"BEG*00*SA*PO1**20201231"};
  // Twenty PO1 segments are more than the trace holds, so the older ones have to be pushed out.
  // Numbering them from 1 lets the test tell which were kept.
  for (int i = 0; i < 20; ++i) body.push_back(fmt::format("PO1*{}*2*EA*10**VP*ABC*BP*DEF", i + 1));
  body.push_back("CTT*1234567");
  TempDir dir;
  Validation v = valid_test::taskLikeValidation();
  ASSERT_FALSE(
      valid_test::validateFile(v, dir.write("in.x12", interchange("004010", "850", body))));
  // Only the first finding matters here; later ones are allowed.
  ASSERT_GE(v.ItemsCount(), 1);
  const ReportItem& item = v.Items()[0];
  EXPECT_EQ(item.SegmId, "CTT");
  ASSERT_EQ(item.Trace.size(), 11u);
  EXPECT_EQ(item.Trace.back(), "CTT*1234567");
  EXPECT_EQ(item.Trace.front(), "PO1*11*2*EA*10**VP*ABC*BP*DEF");
}

// Each of 80 PO1 segments gives one finding (an unknown unit code).
std::string eightyFindings() {
  // The lines differ only in their number, so all 80 findings have the same segment, code and
  // path.
  std::vector<std::string> body = {"BEG*00*SA*PO1**20201231"};
  for (int i = 0; i < 80; ++i) body.push_back(fmt::format("PO1*{}*2*QQ*10**VP*ABC*BP*DEF", i + 1));
  return interchange("004010", "850", body);
}

// One file is run under different settings, all 80 faults being there each time. With Unique they
// share one key and leave a single finding. A limit of zero records nothing, and does not stand
// for unlimited.
TEST(Envelope, LimitUniqueAndExclusion) {
  TempDir dir;
  std::string path = dir.write("in.x12", eightyFindings());
  struct Case {
    const char* name;
    int limit;
    bool unique;
    std::unordered_set<std::string> excl;
    int count;
  } cases[] = {
      {"limit keeps the first", 50, false, {}, 50},
      {"no limit reached", 1000, false, {}, 80},
      {"unique keeps one per key", 1000, true, {}, 1},
      {"excluded segment", 1000, false, {"PO1"}, 0},
      {"limit zero", 0, false, {}, 0},
  };
  for (const Case& c : cases) {
    // Starts from the plain defaults, as the three settings that decide which findings are kept
    // come from the case.
    Validation v;
    v.Limit = c.limit;
    v.Unique = c.unique;
    v.excl = c.excl;
    // Findings dropped by the limit or the exclusion don't turn into an error.
    ASSERT_FALSE(valid_test::validateFile(v, path)) << c.name;
    EXPECT_EQ(v.ItemsCount(), c.count) << c.name;
    // The sequence number moves on only for recorded findings: with 80 faults and a limit of 50 it
    // ends at 50.
    EXPECT_EQ(v.runtime.seq, c.count) << c.name;
    // The list is empty in the last two cases, where back() and index 0 would be undefined.
    if (c.count > 0) {
      // As numbering starts at 0, 50 findings end with number 49.
      EXPECT_EQ(v.Items().back().Seq, c.count - 1) << c.name;
      EXPECT_EQ(v.Items()[0].Msg, "Element 3 this value is not allowed.") << c.name;
    }
  }
}

TEST(Envelope, ExcludedEnvelopeSegmentStillMarksTheAcknowledgment) {
  TempDir dir;
  Validation v = valid_test::taskLikeValidation();
  // Exclusion goes by segment ID. The count of 2 in the GE is wrong for a group with one set and
  // would give an envelope finding without this.
  v.excl = {"GE"};
  std::string content = replaced(validOrder(), "GE*1*1", "GE*2*1");
  ASSERT_FALSE(valid_test::validateFile(v, dir.write("in.x12", content)));
  EXPECT_EQ(v.ItemsCount(), 0);
  // The exclusion works before the envelope flag is set as well, so the run looks as if the GE
  // were right.
  EXPECT_FALSE(v.runtime.hasEnvelopeErr) << "an excluded segment records nothing";
}

TEST(Envelope, FindingsAreFilteredByControlNumbers) {
  TempDir dir;
  std::string one = replaced(validOrder(), "SE*5*0001", "SE*9*0001");
  // The interchange control number stands in both the ISA and the IEA, and each call changes only
  // the first occurrence left: the inner one takes the ISA, the outer one the IEA. Changing just
  // one would add a finding about numbers that don't match.
  std::string two =
      replaced(replaced(validOrder(), "000000001", "000000002"), "000000001", "000000002");
  Validation v = valid_test::taskLikeValidation();
  ASSERT_FALSE(valid_test::validateFile(v, dir.write("in.x12", one + two)));
  // An empty transaction set number takes the findings of the whole group.
  EXPECT_EQ(v.GetFilteredItems("000000001", "1", "").size(), 1u);
  EXPECT_EQ(v.GetFilteredItems("000000001", "1", "0001").size(), 1u);
  // The set number has to match when it is given; no set 0002 is in the file.
  EXPECT_TRUE(v.GetFilteredItems("000000001", "1", "0002").empty());
  // Both interchanges use group 1 and set 0001, so only the ISA number keeps the first one's SE
  // finding out of the second.
  EXPECT_FALSE(v.HasErrors("000000002", "1", ""));
}

// Unlike the unknown release 004099 above, which only leaves a finding, this release ends the run
// with an error.
TEST(Envelope, MissingDatabaseEndsTheFile) {
  TempDir dir;
  Validation v = valid_test::taskLikeValidation();
  // 7010 has no database in this build.
  std::string content = replaced(validOrder(), "*X*004010~", "*X*007010~");
  base::Error err = valid_test::validateFile(v, dir.write("in.x12", content));
  EXPECT_TRUE(err.is(ErrEnvelope)) << err.text();
  EXPECT_EQ(err.text(), "Invalid EDI envelope or unable to load EDI standard for this transaction");
}

}  // namespace
}  // namespace valid
