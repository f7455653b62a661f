/*
 * Checks the lookups of Metadata and the repeat limits against small tables built in memory, with
 * no database. Most lookups share the tables of nameSegments, which link a segment to its elements
 * and an element ID to its list of codes. Failed lookups come back either as an error whose text
 * is compared or as a null pointer or false, depending on the method. The RepeatCount tests cover
 * how limits are read from text and that a reset clears the counters alone.
 */
#include "validstd/metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace validstd {
namespace {

Element element(const char* id, const char* name) {
  Element e;
  e.ElemID = id;
  e.Name = name;
  return e;
}

Definition code(const char* elemID, const char* value, const char* descr) {
  Definition d;
  d.ElemID = elemID;
  d.Code = value;
  d.Descr = descr;
  return d;
}

// The tests rely on the shape of each segment here: N1 starts with an element that has codes, MSG
// has no qualifier, and LONG has its only qualifier in seventh place.
Metadata nameSegments() {
  Metadata md;
  md.Segms["N1"] = {element("98", "Entity Identifier Code"), element("93", "Name"),
                    element("66", "Identification Code Qualifier"), element("67", "Id Code")};
  md.Segms["MSG"] = {element("933", "Free-Form Message Text")};
  md.Segms["LONG"] = {element("1", "A"),
                      element("2", "B"),
                      element("3", "C"),
                      element("4", "D"),
                      element("5", "E"),
                      element("6", "F"),
                      element("7", "Reference Identification Qualifier")};
  // C040 is a composite, so its parts are kept in Elems, where GetSubelement finds them, and not
  // in Segms.
  md.Elems["C040"] = {element("128", "Reference Identification Qualifier"),
                      element("127", "Reference Identification")};
  md.Defs["98"] = {code("98", "BY", "Buying Party (Purchaser)"), code("98", "ST", "Ship To")};
  // The code X does exist for element 7, so the failing LONG case below is due to the qualifier's
  // position and not to an unknown code.
  md.Defs["7"] = {code("7", "X", "Unused")};
  return md;
}

TEST(Metadata, GetElementAndGetSubelement) {
  Metadata md = nameSegments();
  // Indexes start at 0, so 1 is the second element of N1.
  auto name = md.GetElement("N1", 1);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ((*name)->ElemID, "93");
  EXPECT_EQ((*name)->ElemName(), "Name");

  // The errors report the index plus one as the count found: index 4 is the first past the four
  // elements of N1 and reads as "Found: 5".
  struct Case {
    base::Result<const Element*> got;
    const char* error;
  } cases[] = {
      {md.GetElement("N1", 5), "Segment contains too many elements. Expected: 4, Found: 6"},
      {md.GetElement("N1", 4), "Segment contains too many elements. Expected: 4, Found: 5"},
      {md.GetElement("ZZ", 0), "Unrecognized segment. Not found in segment definitions"},
      {md.GetSubelement("C040", 2), "Element contains too many subelements. Expected: 2, Found: 3"},
      {md.GetSubelement("C999", 0), "Element does not have subelements."},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.got.has_value()) << c.error;
    EXPECT_EQ(c.got.error().text(), c.error);
  }
  EXPECT_EQ((*md.GetSubelement("C040", 1))->ElemID, "127");
  EXPECT_EQ(md.GetElements("ZZ").error().text(),
            "Unrecognized segment. Not found in segment definitions");
  EXPECT_EQ((*md.GetElements("N1"))->size(), 4u);
}

TEST(Metadata, GetQualNameFindsTheCodeOfTheFirstQualifier) {
  Metadata md = nameSegments();
  // Field 0 is the segment ID, so field 1 belongs to element 0. BY is therefore looked up among
  // the codes of element 98, and the returned 1 is the position in the fields.
  auto found = md.GetQualName({"N1", "BY", "ACME", "92", "1234"});
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ(found->first, 1);
  EXPECT_EQ(found->second, "Buying Party (Purchaser)");

  struct Case {
    std::vector<std::string> fields;
    const char* error;  // null: ErrDefNotFound
  } cases[] = {
      {{}, "No segment Id. Element array is empty."},
      {{"ZZ", "1"}, "Unrecognized segment. Not found in segment definitions"},
      {{"N1", "XX"}, nullptr},                                 // code not in the list
      {{"N1"}, nullptr},                                       // no field after the ID
      {{"MSG", "hello"}, nullptr},                             // no qualifier element
      {{"LONG", "1", "2", "3", "4", "5", "6", "X"}, nullptr},  // qualifier past the sixth
  };
  for (const Case& c : cases) {
    auto got = md.GetQualName(c.fields);
    ASSERT_FALSE(got.has_value());
    if (c.error) {
      EXPECT_EQ(got.error().text(), c.error);
    } else {
      EXPECT_TRUE(got.error().is(ErrDefNotFound)) << got.error().text();
    }
  }
}

TEST(Metadata, MapLookUpsReportAbsence) {
  Metadata md = nameSegments();
  // A default rule is enough, since only the presence of an entry is tested.
  md.Syntaxes["N1"] = {SyntaxRule{}};
  md.XPaths_mnd["/BEG"] = true;
  md.Rpts["/BEG"] = RepeatCount{};
  EXPECT_NE(md.Elements("N1"), nullptr);
  EXPECT_EQ(md.Elements("N2"), nullptr);
  EXPECT_NE(md.Syntax("N1"), nullptr);
  EXPECT_EQ(md.Syntax("MSG"), nullptr);
  EXPECT_THAT(Codes(*md.Definitions("98")), testing::ElementsAre("BY", "ST"));
  // Element 93 belongs to N1 but has no code list, which gives null just as an unknown ID would.
  EXPECT_EQ(md.Definitions("93"), nullptr);
  EXPECT_TRUE(md.XPathMandatory("/BEG"));
  // A path without an entry reads as not mandatory.
  EXPECT_FALSE(md.XPathMandatory("/CUR"));
  EXPECT_NE(md.Repeats("/BEG"), nullptr);
  EXPECT_EQ(md.Repeats("/CUR"), nullptr);
}

TEST(RepeatCount, LimitsFromMaximumUseTexts) {
  // Only a text made up wholly of digits that fits an int gives a limit here; the others give -1.
  // So "12a" is not read as 12, and 99999999999 is too large for a 32-bit int.
  struct Case {
    const char* text;
    int limit;
  } cases[] = {{">1", -1}, {"", -1},  {"12", 12},  {"1", 1},   {"100000", 100000},
               {"1>", -1}, {"x", -1}, {"12a", -1}, {"-3", -1}, {"99999999999", -1}};
  for (const Case& c : cases) EXPECT_EQ(parseMaxUse(c.text), c.limit) << c.text;

  // LoopRpt means two things: in Segment it is the text of the loop's limit, which ends up in
  // LoopMaxRpt, while in RepeatCount it is a running counter that starts at 0.
  Segment s;
  s.MaxLoop = "1";
  s.LoopRpt = "200";
  s.LoopStart = 1;
  RepeatCount rc = RepeatCount::fromSegment(s);
  EXPECT_EQ(rc.SegmMaxRpt, 1);
  EXPECT_EQ(rc.LoopMaxRpt, 200);
  EXPECT_EQ(rc.LoopStart, 1);
  EXPECT_EQ(rc.SegmRpt, 0);
  EXPECT_EQ(rc.LoopRpt, 0);
}

TEST(RepeatCount, ResetZeroesCountersAndKeepsLimits) {
  Metadata md;
  // The values are positional, so reordering the fields of RepeatCount would change what these
  // entries mean. The counters start above zero in the first entry, so a reset that did nothing
  // would fail.
  md.Rpts["/N1"] = RepeatCount{3, 7, 1, 1, 200};
  md.Rpts["/N1/N3"] = RepeatCount{2, 0, 0, 2, -1};
  md.ResetRepeatCounts();
  for (const auto& [path, rc] : md.AllRepeats()) {
    EXPECT_EQ(rc.SegmRpt, 0) << path;
    EXPECT_EQ(rc.LoopRpt, 0) << path;
  }
  EXPECT_EQ(md.Rpts["/N1"].LoopMaxRpt, 200);
  EXPECT_EQ(md.Rpts["/N1"].LoopStart, 1);
  EXPECT_EQ(md.Rpts["/N1/N3"].SegmMaxRpt, 2);
}

}  // namespace
}  // namespace validstd
