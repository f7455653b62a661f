// Transaction body checks on small purchase orders validated against the
// 4010 definitions: the position walk, repeats, element checks, syntax rules
// and the functional checks.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "valid/runner.h"
#include "x12fixture.h"

namespace valid {
namespace {

using ::testing::Contains;
using valid_test::findings;
using valid_test::interchange;
using valid_test::TempDir;

// Together with kPo1 this makes a body without findings, so whatever a test reports comes from the
// segment it adds or changes.
const std::string kBeg = "BEG*00*SA*PO1**20201231";
const std::string kPo1 = "PO1*1*2*EA*10**VP*ABC";

// The findings of one 850 body, optionally only those of one code.
std::vector<std::string> bodyFindings(const std::vector<std::string>& body,
                                      const std::string& onlyCode = "") {
  // Writes the body into a complete interchange, validates it and returns the findings as texts in
  // their order. Each call uses its own directory and its own Validation, so calls do not affect
  // each other.
  TempDir dir;
  Validation v = valid_test::taskLikeValidation();
  // Raised so that cases which report the same finding many times are not cut short.
  v.Limit = 1000;
  base::Error err =
      valid_test::validateFile(v, dir.write("in.x12", interchange("004010", "850", body)));
  // Faults in a body must turn up as findings and not as an error. This is an EXPECT because the
  // ASSERT macros return without a value and cannot be used in a function that has a result.
  EXPECT_FALSE(err) << err.text();
  std::vector<std::string> out;
  for (const std::string& f : findings(v)) {
    // A finding starts with its two-letter code, such as SM or EL, so comparing the beginning
    // picks out one kind. An empty code keeps them all.
    if (onlyCode.empty() || f.compare(0, onlyCode.size(), onlyCode) == 0) out.push_back(f);
  }
  return out;
}

std::vector<std::string> repeated(const std::string& segment, int times) {
  return std::vector<std::string>(size_t(times), segment);
}

// Joins the parts in their order, which lets a case place a repeated segment between single ones.
std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// For a single segment the reported number does not count the first occurrence: three BEG give
// "repeated: 2" and five PER give "repeated: 4". A loop counts every entry, so 26 SAC give
// "repeated: 26". In the first loop case the four findings fit the 26th SAC and the PO1, CTT and
// SE that follow it.
TEST(Body, PositionWalkAndRepeats) {
  struct Case {
    const char* name;
    std::vector<std::string> body;
    std::vector<std::string> findings;
  } cases[] = {
      {"valid", {kBeg, kPo1, "CTT*1"}, {}},
      {"mandatory segment skipped", {kPo1, "CTT*1"}, {"SM Mandatory segment missing at /BEG."}},
      // From the item loop the walk passes the mandatory trailer and wraps
      // around to the header.
      {"header segment after the items",
       {kBeg, kPo1, kBeg},
       {"SM Mandatory segment missing at /SE.", "SM Mandatory segment missing at /ST.",
        "SM Mandatory segment missing at /PO1."}},
      {"maximum use 1 twice", {kBeg, kBeg, kPo1}, {}},
      {"maximum use 1 three times",
       {kBeg, kBeg, kBeg, kPo1},
       {"SR Segment repeat too many times. Max allowed: 1, repeated: 2"}},
      {"maximum use 3 four times", concat({{kBeg}, repeated("PER*BD*JOHN", 4), {kPo1}}), {}},
      {"maximum use 3 five times",
       concat({{kBeg}, repeated("PER*BD*JOHN", 5), {kPo1}}),
       {"SR Segment repeat too many times. Max allowed: 3, repeated: 4"}},
      // A top-level loop left from its first segment stays counted, so it is
      // reported at every later segment.
      {"loop of 25 entered 26 times",
       concat({{kBeg}, repeated("SAC*A*B000", 26), {kPo1, "CTT*1"}}),
       {"SR Loop repeated too many times. Max allowed: 25, repeated: 26",
        "SR Loop repeated too many times. Max allowed: 25, repeated: 26",
        "SR Loop repeated too many times. Max allowed: 25, repeated: 26",
        "SR Loop repeated too many times. Max allowed: 25, repeated: 26"}},
      // Left from a later segment of the loop, the count restarts.
      {"loop of 25 left from its second segment",
       concat({{kBeg}, repeated("SAC*A*B000", 25), {"SAC*A*B000", "CUR*BY*USD", kPo1}}),
       {"SR Loop repeated too many times. Max allowed: 25, repeated: 26",
        "SR Loop repeated too many times. Max allowed: 25, repeated: 26",
        "SR Loop repeated too many times. Max allowed: 25, repeated: 26"}},
  };
  // The whole list is compared, so the order and the number of equal findings matter too.
  for (const Case& c : cases) EXPECT_EQ(bodyFindings(c.body), c.findings) << c.name;
}

TEST(Body, UnknownSegmentIsReportedByEveryCheck) {
  // ZZZ exists in no definition. The position walk, the schema check and the segment checks each
  // report it in their own words, and one does not silence another.
  auto findings = bodyFindings({kBeg, "ZZZ*1", kPo1});
  EXPECT_THAT(findings, Contains("SM Mandatory segment missing at /PO1."));
  EXPECT_THAT(
      findings,
      Contains("SL Unexpected segment is not in the transaction schema or in the wrong loop."));
  EXPECT_THAT(findings, Contains("GE Unrecognized segment. Not found in segment definitions"));
  // This text differs from the one above only by its final period. Contains compares whole
  // strings, so both findings must be there.
  EXPECT_THAT(findings, Contains("GE Unrecognized segment. Not found in segment definitions."));
}

// One value can break several rules, and the length is reported before the code list: "0" is both
// too short and not a code. In the last case the eight separators after element 5 put X at
// position 13 of a segment that allows 12.
TEST(Body, ElementChecks) {
  struct Case {
    const char* name;
    std::string beg;
    std::vector<std::string> findings;
  } cases[] = {
      {"mandatory element empty", "BEG*00**PO1**20201231", {"EM Mandatory element 2 is missing."}},
      {"code not in list", "BEG*00*QQ*PO1**20201231", {"ED Element 2 this value is not allowed."}},
      {"too short and not a code",
       "BEG*0*SA*PO1**20201231",
       {"EL Element 1 is shorter than allowed minimal length of 2.",
        "ED Element 1 this value is not allowed."}},
      {"too long",
       fmt::format("BEG*00*SA*{}**20201231", std::string(23, 'P')),
       {"EL Element 3 exceeded allowed length of 22."}},
      {"30 February", "BEG*00*SA*PO1**20210230", {"EF Element BEG05 has invalid date."}},
      {"29 February of a leap year", "BEG*00*SA*PO1**20200229", {}},
      {"six-digit date in an eight-digit element",
       "BEG*00*SA*PO1**201231",
       {"EL Element 5 is shorter than allowed minimal length of 8.",
        "EF Element BEG05 must be 8 characters long."}},
      {"one element too many",
       "BEG*00*SA*PO1**20201231********X",
       {"GE Segment contains too many elements. Expected: 12, Found: 13",
        "GE Segment contains too many elements. Expected: 12, Found: 13",
        "GE Segment contains too many elements. Expected: 12, Found: 13"}},
  };
  for (const Case& c : cases) {
    // The PO1 line keeps the body complete, so the findings come from the BEG segment alone.
    EXPECT_EQ(bodyFindings({c.beg, kPo1}), c.findings) << c.name;
  }
}

// Looks at the fields of a finding that bodyFindings() does not return: the rejected value, the
// allowed codes and the path of the segment. That is why it runs the validation itself.
TEST(Body, CodeFindingCarriesValueAndCodes) {
  TempDir dir;
  Validation v = valid_test::taskLikeValidation();
  ASSERT_FALSE(valid_test::validateFile(
      v, dir.write("in.x12", interchange("004010", "850", {"BEG*00*QQ*PO1**20201231", kPo1}))));
  // Exactly one finding has to be there before the first one is read.
  ASSERT_EQ(v.ItemsCount(), 1);
  EXPECT_EQ(v.Items()[0].Value, "QQ");
  EXPECT_THAT(v.Items()[0].Expected, Contains("SA"));
  EXPECT_EQ(v.Items()[0].CurrPath, "/BEG");
}

// The syntax rules compare which elements are filled: in DTM*002*20201231**ES element 4 is present
// while 3 is empty. Times may have 4, 6, 7 or 8 digits, so 12000099 is 12:00:00 with a fraction. A
// date range is 8 + 1 + 8 = 17 characters long, and 20210101-2021013 has only 16.
TEST(Body, SyntaxRulesAndTimes) {
  struct Case {
    const char* name;
    std::string segment;
    std::vector<std::string> findings;
  } cases[] = {
      {"at least one", "DTM*002", {"ES At least one of elements 2 or 3 or 5 should be present."}},
      {"conditional", "DTM*002*20201231**ES", {"ES If element 4 is present then 3 is required."}},
      {"paired",
       "DTM*002*20201231***D8",
       {"ES If either one of elements 5 or 6 is present then other is required."}},
      {"list conditional",
       "CUR*BY*USD********002",
       {"ES If element 10 is present then at least one of 10 or 11 or 12 required."}},
      {"time with hours 24", "DTM*002*20201231*2400", {"EF Element DTM03 has invalid hours."}},
      {"time with minutes 60", "DTM*002*20201231*1260", {"EF Element DTM03 has invalid minutes."}},
      {"time with seconds 60",
       "DTM*002*20201231*120060",
       {"EF Element DTM03 has invalid seconds."}},
      {"time of five characters",
       "DTM*002*20201231*12000",
       {"EF Element DTM03 must be 4, 6, 7, 8 characters long."}},
      {"time not a number", "DTM*002*20201231*12AB", {"EF Element DTM03 has invalid time."}},
      {"time with fraction", "DTM*002*20201231*12000099", {}},
      {"DTM06 invalid date", "DTM*002****D8*20210230", {"EF Element DTM06 has invalid date."}},
      {"DTM06 range", "DTM*002****RD8*20210101-20210131", {}},
      {"DTM06 range without dash",
       "DTM*002****RD8*20210101 20210131",
       {"EF Element DTM06 must have - character between dates."}},
      {"DTM06 range second date",
       "DTM*002****RD8*20210101-20211331",
       {"EF Element DTM06 has invalid date 2."}},
      {"DTM06 range too short",
       "DTM*002****RD8*20210101-2021013",
       {"EF Element DTM06 must be 17 characters long."}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> body = {kBeg};
    // rfind with position 0 tests just the beginning of the text. CUR is placed in the header
    // directly after BEG, while the DTM segments follow an item line.
    if (c.segment.rfind("CUR", 0) == 0)
      body.push_back(c.segment);
    else
      body.insert(body.end(), {kPo1, c.segment});
    auto findings = bodyFindings(body);
    // DTM follows PO1 in the item loop; only the findings of the rules are asked.
    std::vector<std::string> rules;
    // Findings about position or code lists are left out, so a case states only the syntax (ES)
    // and format (EF) findings it is about.
    for (const auto& f : findings) {
      if (f.rfind("ES", 0) == 0 || f.rfind("EF", 0) == 0) rules.push_back(f);
    }
    EXPECT_EQ(rules, c.findings) << c.name;
  }
}

// HL numbers count up from 1, so 3 directly after 1 is wrong, and a parent has to be an HL that
// came before, which 5 is not. LX takes one to six digits. A DTP date is checked for the formats
// D8 and D6, while with TM the value 9999 passes.
TEST(Body, FunctionalChecksOfHlLxDtpDmg) {
  struct Case {
    const char* name;
    std::vector<std::string> segments;
    std::vector<std::string> findings;
  } cases[] = {
      {"HL tree", {"HL*1**20*1", "HL*2*1*22*0"}, {}},
      {"HL wrong parent",
       {"HL*1**20*1", "HL*2*5*22*0"},
       {"EF HL has wrong parent number in element 2."}},
      {"HL wrong number", {"HL*1**20*1", "HL*3*1*22*0"}, {"EF HL has wrong number in element 1."}},
      {"HL too short", {"HL*1*"}, {"EF HL must have at least 3 elements."}},
      {"LX number", {"LX*12"}, {}},
      {"LX too long", {"LX*1234567"}, {"EF LX element 1 has to be 1 to 6 positions long."}},
      {"LX not a number", {"LX*A"}, {"EF LX has to have a number in element 1."}},
      {"LX empty", {"LX*"}, {"EF LX has to have a number in element 1."}},
      {"LX without element", {"LX"}, {"EF LX must have at least 1 element."}},
      {"DTP date", {"DTP*472*D8*20200230"}, {"EF Element DTP03 has invalid date."}},
      {"DTP six digits", {"DTP*472*D6*200230"}, {"EF Element DTP03 has invalid date."}},
      {"DTP short", {"DTP*472*D8"}, {"ES DTP segment must have at leat 3 elements"}},
      {"DTP other format", {"DTP*472*TM*9999"}, {}},
      {"DMG date", {"DMG*D8*19631305*M"}, {"EF Element DMG02 has invalid date."}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> body = {kBeg};
    // The segments follow BEG directly, with no item line. Whatever else this makes the validator
    // report is filtered out below, so the functional checks are seen on their own.
    body.insert(body.end(), c.segments.begin(), c.segments.end());
    std::vector<std::string> functional;
    for (const auto& f : bodyFindings(body)) {
      // The message about a short DTP segment carries the code ES instead of EF, so it has to be
      // picked out by its text.
      if (f.rfind("EF", 0) == 0 || f.find("DTP segment") != std::string::npos) {
        functional.push_back(f);
      }
    }
    EXPECT_EQ(functional, c.findings) << c.name;
  }
}

}  // namespace
}  // namespace valid
