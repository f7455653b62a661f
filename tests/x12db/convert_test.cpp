// The builder's flattening of loop trees and a release written end to end
// and read back through the standards metadata.
#include "x12db/convert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include "jsondb/jsondb.h"
#include "validstd/metadata.h"
#include "validstd/standard.h"
#include "x12db/flatten.h"

namespace x12db {
namespace {

using nlohmann::json;
using testing::ElementsAre;

// ST, BEG, loop N1 (optional, 200: N1, N3), loop PO1 (mandatory, unbounded:
// PO1, loop PID, a bounded loop LS/LDT/LE, PO4), SE.
const char* kRelease = R"({
  "release": "4010",
  "transactions": {
    "850": {"name": "Purchase Order", "structure": [
      {"segment": "ST", "req": "M", "max": "1"},
      {"segment": "BEG", "req": "M", "max": "1"},
      {"loop": "N1", "req": "O", "repeat": "200", "items": [
        {"segment": "N1", "req": "M", "max": "1"},
        {"segment": "N3", "req": "O", "max": "2"}]},
      {"loop": "PO1", "req": "M", "repeat": ">1", "items": [
        {"segment": "PO1", "req": "M", "max": "1"},
        {"loop": "PID", "req": "O", "repeat": "1000", "items": [
          {"segment": "PID", "req": "M", "max": "1"}]},
        {"loop": "LS", "req": "M", "repeat": "1", "items": [
          {"segment": "LS", "req": "O", "max": "1"},
          {"loop": "LDT", "req": "O", "repeat": ">1", "items": [
            {"segment": "LDT", "req": "M", "max": "1"}]},
          {"segment": "LE", "req": "O", "max": "1"}]},
        {"segment": "PO4", "req": "O", "max": ">1"}]},
      {"segment": "SE", "req": "M", "max": "1"}]}
  },
  "segments": {
    "ST": {"name": "Transaction Set Header", "elements": [{"ref": "143", "req": "M"}]},
    "BEG": {"name": "Beginning Segment", "elements": [{"ref": "353", "req": "M"}]},
    "N1": {"name": "Name", "elements": [{"ref": "98", "req": "M"},
                                         {"composite": "C040", "req": "O"},
                                         {"ref": "1737", "req": "O"}]},
    "N3": {"name": "Address", "elements": [{"ref": "166", "req": "M"}]},
    "PO1": {"name": "Item", "elements": [{"ref": "373", "req": "O"}]},
    "PID": {"name": "Description", "elements": [{"ref": "166", "req": "O"}]},
    "LS": {"name": "Loop Header", "elements": [{"ref": "447", "req": "M"}]},
    "LDT": {"name": "Lead Time", "elements": [{"ref": "373", "req": "M"}]},
    "LE": {"name": "Loop Trailer", "elements": [{"ref": "447", "req": "M"}]},
    "PO4": {"name": "Item Packaging", "elements": [{"ref": "166", "req": "O"}]},
    "SE": {"name": "Transaction Set Trailer", "elements": [{"ref": "96", "req": "M"}]}
  },
  "composites": {"C040": {"name": "Reference Identifier", "components": [
    {"ref": "128", "req": "M"}, {"ref": "127", "req": "O"}]}},
  "elements": {
    "143": {"name": "Transaction Set Identifier Code", "type": "ID", "min": 3, "max": 3},
    "353": {"name": "Transaction Set Purpose Code", "type": "ID", "min": 2, "max": 2},
    "98": {"name": "Entity Identifier Code", "type": "ID", "min": 2, "max": 3},
    "166": {"name": "Address Information", "type": "AN", "min": 1, "max": 55},
    "373": {"name": "Date", "type": "DT", "min": 8, "max": 8},
    "447": {"name": "Loop Identifier Code", "type": "AN", "min": 1, "max": 6},
    "96": {"name": "Number of Included Segments", "type": "N0", "min": 1, "max": 10},
    "128": {"name": "Reference Identification Qualifier", "type": "ID", "min": 2, "max": 3},
    "127": {"name": "Reference Identification", "type": "AN", "min": 1, "max": 30},
    "1737": {"name": "Drug Sales Tax Code", "type": "ID", "min": null, "max": null}
  },
  "codes": {"98": {"BY": "Buying Party", "ST": "Ship To"}, "353": {"00": "Original"}},
  "syntax": {
    "N1": [{"kind": "P", "positions": [2, 3]}, {"kind": "R", "positions": [1, 2]},
           {"kind": "E", "positions": [1, 3]}, {"kind": "C", "positions": [1, 2, 3]},
           {"kind": "L", "positions": [3, 1, 2]}],
    "C040": [{"kind": "P", "positions": [1, 2]}]
  }
})";

TEST(FlattenStructure, LoopsBecomeLevelsWithTheirRequirementOnTheFirstSegment) {
  json release = json::parse(kRelease);
  auto positions = flattenStructure(release["transactions"]["850"]["structure"], "4010", "850",
                                    release["segments"]);
  ASSERT_TRUE(positions.has_value()) << positions.error().text();
  // The level counts the enclosing loops: 3 for LDT, back to 2 for LE, 1 for PO4 and 0 for SE.
  // Only a loop's first segment has loopStart 1 and a loopRpt, taken from the loop's repeat, while
  // maxLoop comes from the segment's own max.
  struct Expected {
    const char* id;
    int level;
    int loopStart;
    const char* req;
    const char* maxLoop;
    const char* loopRpt;
  } expected[] = {
      {"ST", 0, 0, "M", "1", ""},   {"BEG", 0, 0, "M", "1", ""},   {"N1", 1, 1, "O", "1", "200"},
      {"N3", 1, 0, "O", "2", ""},   {"PO1", 1, 1, "M", "1", ">1"}, {"PID", 2, 1, "O", "1", "1000"},
      {"LS", 2, 1, "O", "1", "1"},  {"LDT", 3, 1, "O", "1", ">1"}, {"LE", 2, 0, "O", "1", ""},
      {"PO4", 1, 0, "O", ">1", ""}, {"SE", 0, 0, "M", "1", ""},
  };
  // The size is asserted before the loop, which indexes the result by the length of the table.
  ASSERT_EQ(positions->size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const validstd::Segment& s = (*positions)[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(s.SegmID, e.id);
    // Offsets start at 1 and run through the whole transaction set. They do not start again inside
    // a loop.
    EXPECT_EQ(s.Offset, int(i) + 1);
    EXPECT_EQ(s.Level, e.level);
    EXPECT_EQ(s.LoopStart, e.loopStart);
    // A first segment is mandatory when both it and its loop are. PO1 is M in both and stays M. N1
    // is M in an optional loop and LS is O in a mandatory one, so both become O.
    EXPECT_EQ(s.Req, e.req);
    EXPECT_EQ(s.MaxLoop, e.maxLoop);
    EXPECT_EQ(s.LoopRpt, e.loopRpt);
    EXPECT_EQ(s.TsRelease, "4010");
    EXPECT_EQ(s.TsNum, "850");
  }
  // The name is looked up in the segments table, as the structure holds nothing but ids.
  EXPECT_EQ((*positions)[2].Name, "Name");
}

TEST(FlattenStructure, MalformedTreesAreRejected) {
  // The trees fail for different reasons: a loop that opens with another loop and so has no first
  // segment to carry its start, an empty loop, a loop without items, an entry that is neither
  // segment nor loop, and an object where a list is required.
  const char* trees[] = {
      R"([{"loop": "N1", "items": [{"loop": "N2", "items": [{"segment": "N2"}]}]}])",
      R"([{"loop": "N1", "items": []}])",
      R"([{"loop": "N1"}])",
      R"([{"element": "98"}])",
      R"({"segment": "ST"})",
  };
  for (const char* tree : trees) {
    auto positions = flattenStructure(json::parse(tree), "4010", "850", json::object());
    ASSERT_FALSE(positions.has_value()) << tree;
    EXPECT_THAT(positions.error().text(), testing::StartsWith("x12db: transaction set 850: "));
  }
}

// Gives each test a directory of its own. The process id and the test name are part of it, so
// tests running in parallel do not write to the same database.
class WriteReleaseTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("x12db_test_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left behind.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the release to a new database and returns the counts or the error. The file name
  // matters: OpenStandard later finds it from the directory, "x12" and "4010".
  base::Result<TableCounts> writeInto(const json& release) {
    auto db = jsondb::Open((dir_ / "x12_4010.jdb").string());
    if (!db) return base::fail(db.error());
    auto counts = x12db::writeRelease(release, **db);
    // The database is closed after a failed write too, and before anyone reads it. EXPECT is used
    // because the ASSERT macros need a function that returns void.
    EXPECT_FALSE((*db)->Close());
    return counts;
  }

  std::filesystem::path dir_;
};

TEST_F(WriteReleaseTest, RecordsReadBackAsTheMetadataOfTheTransactionSet) {
  auto counts = writeInto(json::parse(kRelease));
  ASSERT_TRUE(counts.has_value()) << counts.error().text();
  // The counts follow from the sample: DE has 3 codes, two for element 98 and one for 353. EL has
  // 3 elements of N1 plus one for each of the other ten segments, 13 in all. SE has the 11
  // positions, SU the 2 components of C040, SY five rules of N1 and one of C040, and TR the single
  // transaction set.
  EXPECT_EQ(*counts,
            (TableCounts{{"DE", 3}, {"EL", 13}, {"SE", 11}, {"SU", 2}, {"SY", 6}, {"TR", 1}}));

  auto standard = validstd::OpenStandard(dir_.string(), "x12", "4010");
  ASSERT_TRUE(standard.has_value()) << standard.error().text();
  validstd::Metadata md;
  ASSERT_FALSE(standard->FetchMetadata("850", md));
  // A loop and its first segment share one path, so there is "/N1" but no "/N1/N1". The other
  // segments of the loop hang below it, as in "/N1/N3".
  EXPECT_THAT(md.XPaths, ElementsAre("/ST", "/BEG", "/N1", "/N1/N3", "/PO1", "/PO1/PID", "/PO1/LS",
                                     "/PO1/LS/LDT", "/PO1/LS/LE", "/PO1/PO4", "/SE"));
  EXPECT_TRUE(md.XPathMandatory("/PO1"));
  EXPECT_FALSE(md.XPathMandatory("/N1"));
  // The loop LS is mandatory in the sample, but its first segment is optional, and this makes the
  // path optional.
  EXPECT_FALSE(md.XPathMandatory("/PO1/LS"));
  EXPECT_EQ(md.Rpts["/N1"].LoopMaxRpt, 200);
  // An unbounded maximum, ">1" in the sample, is read back as -1. Code that compares counts with
  // it must treat -1 as no limit.
  EXPECT_EQ(md.Rpts["/PO1/PO4"].SegmMaxRpt, -1);

  const std::vector<validstd::Element>& n1 = md.Segms["N1"];
  ASSERT_EQ(n1.size(), 3u);
  EXPECT_EQ(n1[0].ElemID, "98");
  EXPECT_EQ(n1[0].Typ, "ID");
  EXPECT_EQ(n1[0].MinSize, 2);
  EXPECT_EQ(n1[0].MaxSize, 3);
  EXPECT_EQ(n1[0].Req, "M");
  // A composite takes an ordinary place in the segment under its own id. The flag tells the reader
  // to look for its components in Elems, under the same id.
  EXPECT_EQ(n1[1].ElemID, "C040");
  EXPECT_TRUE(n1[1].Subelements);
  EXPECT_EQ(n1[1].Name, "Reference Identifier");
  EXPECT_EQ(n1[2].MinSize, 0);  // lengths no source gives never fail a check
  EXPECT_EQ(n1[2].MaxSize, std::numeric_limits<int>::max());
  ASSERT_EQ(md.Elems["C040"].size(), 2u);
  EXPECT_EQ(md.Elems["C040"][1].ElemID, "127");
  EXPECT_EQ(md.Elems["C040"][1].ParentID, "C040");
  EXPECT_THAT(validstd::Codes(md.Defs["98"]), testing::UnorderedElementsAre("BY", "ST"));
  EXPECT_EQ(md.Segms["LS"].size(), 1u);

  // P, R, E, C, L map to Either, AtLeastOne, OnlyOne, RequireAll, RequireOne.
  std::vector<validstd::SyntaxRule> rules = md.Syntaxes["N1"];
  // The rules are a copy, so sorting them leaves the metadata as it was. Sorting by position makes
  // the checks independent of the order in which the records are read.
  ASSERT_EQ(rules.size(), 5u);
  std::sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) {
    return std::tie(a.Pos1, a.Pos2, a.Pos3) < std::tie(b.Pos1, b.Pos2, b.Pos3);
  });
  // Comparing all five flags at once shows that the expected one is set and that the other four
  // are not.
  auto flags = [](const validstd::SyntaxRule& r) {
    return std::vector<bool>{r.Either, r.AtLeastOne, r.OnlyOne, r.RequireAll, r.RequireOne};
  };
  EXPECT_EQ(flags(rules[0]), (std::vector<bool>{false, true, false, false, false}));  // R 1 2
  EXPECT_EQ(flags(rules[1]), (std::vector<bool>{false, false, false, true, false}));  // C 1 2 3
  EXPECT_EQ(flags(rules[2]), (std::vector<bool>{false, false, true, false, false}));  // E 1 3
  EXPECT_EQ(flags(rules[3]), (std::vector<bool>{true, false, false, false, false}));  // P 2 3
  EXPECT_EQ(flags(rules[4]), (std::vector<bool>{false, false, false, false, true}));  // L 3 1 2
  // The positions keep the order of the rule and are not sorted, since in an L rule the first one
  // is the condition for the rest. For 3, 1, 2 the third position is therefore 2.
  EXPECT_EQ(rules[4].Pos3, 2);
  EXPECT_TRUE(md.Syntaxes["C040"][0].Either);

  auto all = standard->FetchRelease();
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].Descr, "Purchase Order");
}

TEST_F(WriteReleaseTest, InconsistentDefinitionsAreRejected) {
  // A merge patch removes a key set to null, merges objects and replaces arrays whole. The N3
  // patch thus keeps the segment's name but swaps its element list, and the N1 patches leave a
  // single syntax rule. Seven positions are one more than the limit of 6.
  struct Case {
    const char* patch;  // JSON merge patch on the sample release
    const char* error;
  } cases[] = {
      {R"({"release": null})", "x12db: the release code is missing"},
      {R"({"segments": {"N3": {"elements": [{"ref": "9999", "req": "M"}]}}})",
       "x12db: EL N3: element 9999 is not defined"},
      {R"({"syntax": {"N1": [{"kind": "Z", "positions": [1, 2]}]}})",
       "x12db: syntax rule of N1: unknown kind \"Z\""},
      {R"({"syntax": {"N1": [{"kind": "P", "positions": [1, 2, 3, 4, 5, 6, 7]}]}})",
       "x12db: syntax rule of N1: more than 6 positions"},
  };
  for (const Case& c : cases) {
    // The sample is parsed again for each case, so the patches do not add up.
    json release = json::parse(kRelease);
    release.merge_patch(json::parse(c.patch));
    auto counts = writeInto(release);
    ASSERT_FALSE(counts.has_value()) << c.patch;
    EXPECT_EQ(counts.error().text(), c.error);
    // The cases share one directory and writeInto uses a fixed file name. Removing the file keeps
    // records of a rejected release out of the next case.
    std::filesystem::remove(dir_ / "x12_4010.jdb");
  }
}

}  // namespace
}  // namespace x12db
