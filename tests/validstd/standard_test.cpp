// Fetching and loading against small standards databases written by the test.
#include "validstd/standard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "jsondb/jsondb.h"
#include "validstd/load.h"
#include "validstd/metadata.h"

namespace validstd {
namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

// Gives each test its own empty directory and the means to write and open x12 databases in it. A
// test first writes its records, which also closes the file, and then opens the release through
// OpenStandard.
class StandardTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process ID and test name keep tests that run in parallel processes out of each other's
    // directory. Anything left under the same name by an earlier run is removed first, so that old
    // records cannot mix with new ones.
    dir_ = std::filesystem::temp_directory_path() /
           ("validstd_test_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The name must follow the pattern that OpenStandard builds from the standard and release, or
  // the tests would write one file and open another.
  std::string path(const char* release) const {
    return (dir_ / (std::string("x12_") + release + ".jdb")).string();
  }

  // Writes records given as (table, key, JSON text) into x12_<release>.jdb.
  void write(const char* release,
             std::initializer_list<std::tuple<const char*, const char*, const char*>> records) {
    auto db = jsondb::Open(path(release));
    // A failed ASSERT returns from this helper only, so the calling test goes on and its own
    // checks then fail too.
    ASSERT_TRUE(db.has_value()) << db.error().text();
    for (const auto& [table, key, value] : records) {
      // An error object is true when it holds an error, so ASSERT_FALSE demands success here and
      // wherever these tests check a returned error.
      ASSERT_FALSE((*db)->Put(table, key, json::parse(value)));
    }
    ASSERT_FALSE((*db)->Close());
  }

  Standard open(const char* release) {
    auto standard = OpenStandard(dir_.string(), "x12", release);
    EXPECT_TRUE(standard.has_value()) << standard.error().text();
    // GoogleTest's ASSERT macros need a void function, so a failed open is recorded with EXPECT
    // and an empty Standard is returned to satisfy the return type.
    return standard ? std::move(*standard) : Standard{};
  }

  // A small 850: ST, BEG, an N1 loop (N1, N3) and SE; N1 with a composite
  // element, codes for 98, syntax rules on N1 and C040.
  void writePurchaseOrder() {
    // Several records are decoys whose IDs merely begin like a wanted one: 8500 beside 850, N10
    // beside N1 and 980 beside 98. A selection by prefix that left out the separator after the ID
    // would pick them up.
    write("4010",
          {
              {"TR", "4010_850", R"({"TsRelease":"4010","TsNum":"850","Descr":"Purchase Order"})"},
              {"TR", "4010_810", R"({"TsRelease":"4010","TsNum":"810","Descr":"Invoice"})"},
              {"TR", "5010_100", R"({"TsRelease":"5010","TsNum":"100","Descr":"Other"})"},
              // Keys in the opposite order of the offsets.
              {"SE", "4010_850_a", R"({"SegmID":"SE","Offset":5,"Req":"M","MaxLoop":"1"})"},
              {"SE", "4010_850_b", R"({"SegmID":"N3","Offset":4,"Level":1,"MaxLoop":"2"})"},
              {"SE", "4010_850_c",
               R"({"SegmID":"N1","Offset":3,"Level":1,"LoopStart":1,"Req":"O","MaxLoop":"1",)"
               R"("LoopRpt":"200"})"},
              {"SE", "4010_850_d", R"({"SegmID":"BEG","Offset":2,"Req":"M","MaxLoop":">1"})"},
              {"SE", "4010_850_e", R"({"SegmID":"ST","Offset":1,"Req":"M","MaxLoop":"1"})"},
              {"SE", "4010_8500_a", R"({"SegmID":"XX","Offset":0})"},
              {"EL", "4010_ST_01", R"({"ElemID":"143","Offset":1})"},
              {"EL", "4010_BEG_01", R"({"ElemID":"353","Offset":1})"},
              {"EL", "4010_N1_02", R"({"ElemID":"C040","Offset":2,"Subelements":true})"},
              {"EL", "4010_N1_01", R"({"ElemID":"98","Offset":1,"Name":"Entity Identifier Code"})"},
              {"EL", "4010_N10_01", R"({"ElemID":"999","Offset":1})"},
              {"EL", "4010_N3_01", R"({"ElemID":"166","Offset":1})"},
              {"EL", "4010_SE_01", R"({"ElemID":"96","Offset":1})"},
              {"SU", "4010_C040_02", R"({"ElemID":"127","Offset":2})"},
              {"SU", "4010_C040_01", R"({"ElemID":"128","Offset":1})"},
              {"SY", "4010_N1_01", R"({"SegmElemID":"N1","Pos1":2,"Pos2":3,"AtLeastOne":true})"},
              {"SY", "4010_C040_01", R"({"SegmElemID":"C040","Pos1":1,"Pos2":2,"Either":true})"},
              {"DE", "4010_98_0001", R"({"ElemID":"98","Code":"BY","Descr":"Buying Party"})"},
              {"DE", "4010_98_0002", R"({"ElemID":"98","Code":"ST","Descr":"Ship To"})"},
              {"DE", "4010_980_0001", R"({"ElemID":"980","Code":"NO"})"},
              {"DE", "4010_353_0001", R"({"ElemID":"353","Code":"00"})"},
          });
  }

  std::filesystem::path dir_;
};

TEST_F(StandardTest, MissingDatabaseFailsWithTheOpenError) {
  auto standard = OpenStandard(dir_.string(), "x12", "7010");
  ASSERT_FALSE(standard.has_value());
  EXPECT_EQ(standard.error().text(), "open " + path("7010") + ": No such file or directory");
  // The release becomes part of a file name, so a parent path, an empty text and bare dots are
  // tried as well. Only the refusal is checked for these, not the error text.
  for (const char* release : {"../4010", "", ".."}) {
    EXPECT_FALSE(OpenStandard(dir_.string(), "x12", release).has_value()) << release;
  }
}

// The keys run from a to e while the offsets run from 5 to 1, so reading in key order would give
// SE first. The decoy XX has offset 0 and would come out ahead of ST if the records of 8500 were
// let in.
TEST_F(StandardTest, FetchTransactionSortsPositionsByOffset) {
  writePurchaseOrder();
  Standard standard = open("4010");
  auto trans = standard.FetchTransaction("850");
  ASSERT_TRUE(trans.has_value()) << trans.error().text();
  EXPECT_EQ(trans->transaction.Descr, "Purchase Order");
  std::vector<std::string> ids;
  for (const Segment& s : trans->segments) ids.push_back(s.SegmID);
  EXPECT_THAT(ids, ElementsAre("ST", "BEG", "N1", "N3", "SE"));

  auto missing = standard.FetchTransaction("855");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is(jsondb::KeyNotFound));
  EXPECT_EQ(missing.error().text(), "Key not found");
}

TEST_F(StandardTest, IdsSelectOnlyTheirOwnRecordsAndNeverActAsPatterns) {
  writePurchaseOrder();
  Standard standard = open("4010");
  auto n1 = standard.FetchSegment("N1");
  ASSERT_TRUE(n1.has_value());
  ASSERT_EQ(n1->elements.size(), 2u);
  EXPECT_EQ(n1->elements[0].ElemID, "98");
  EXPECT_EQ(n1->elements[1].ElemID, "C040");
  ASSERT_EQ(n1->rules.size(), 1u);
  EXPECT_TRUE(n1->rules[0].AtLeastOne);

  auto codes = standard.FetchDefinitions("98");
  ASSERT_TRUE(codes.has_value());
  EXPECT_THAT(Codes(*codes), UnorderedElementsAre("BY", "ST"));

  // Taken as patterns, "N*" would match the elements of N1, N10 and N3, "9?" the codes of 98, and
  // "8*" both 810 and 850. Taken literally they match nothing, which is an empty result for
  // segments and definitions but KeyNotFound for a transaction.
  EXPECT_TRUE(standard.FetchSegment("N*")->elements.empty());
  EXPECT_TRUE(standard.FetchDefinitions("9?")->empty());
  EXPECT_TRUE(standard.FetchTransaction("8*").error().is(jsondb::KeyNotFound));
}

// The file also holds a transaction 100 under release 5010. It would sort before 810 if the
// release part of the key were ignored.
TEST_F(StandardTest, FetchReleaseListsTheReleaseSortedByNumber) {
  writePurchaseOrder();
  Standard standard = open("4010");
  auto all = standard.FetchRelease();
  ASSERT_TRUE(all.has_value());
  std::vector<std::string> nums;
  for (const Transaction& t : *all) nums.push_back(t.TsNum);
  EXPECT_THAT(nums, ElementsAre("810", "850"));
  EXPECT_FALSE(standard.Close());
}

TEST_F(StandardTest, FetchMetadataLoadsPathsCountersAndDefinitions) {
  writePurchaseOrder();
  Standard standard = open("4010");
  Metadata md;
  ASSERT_FALSE(standard.FetchMetadata("850", md));
  EXPECT_EQ(md.Release, "4010");
  EXPECT_EQ(md.TsNum, "850");
  EXPECT_THAT(md.XPaths, ElementsAre("/ST", "/BEG", "/N1", "/N1/N3", "/SE"));
  EXPECT_TRUE(md.XPathMandatory("/ST"));
  EXPECT_TRUE(md.XPathMandatory("/BEG"));
  EXPECT_FALSE(md.XPathMandatory("/N1"));
  // The maximum use text ">1" of BEG is stored as -1, whereas plain numbers such as the "200" of
  // the N1 loop become the limit itself.
  EXPECT_EQ(md.Rpts["/BEG"].SegmMaxRpt, -1);
  EXPECT_EQ(md.Rpts["/N1"].LoopMaxRpt, 200);
  EXPECT_EQ(md.Rpts["/N1"].LoopStart, 1);
  EXPECT_EQ(md.Rpts["/N1/N3"].SegmMaxRpt, 2);

  // One entry for each of ST, BEG, N1, N3 and SE; a sixth would mean that the decoy N10 had been
  // loaded.
  ASSERT_EQ(md.Segms.size(), 5u);
  EXPECT_THAT(Codes(md.Defs["98"]), UnorderedElementsAre("BY", "ST"));
  // A simple element without codes still gets an entry with an empty list, while the composite
  // C040 gets none because its parts are kept in Elems.
  ASSERT_TRUE(md.Defs.contains("166"));
  EXPECT_TRUE(md.Defs["166"].empty());
  EXPECT_FALSE(md.Defs.contains("C040"));
  ASSERT_EQ(md.Elems["C040"].size(), 2u);
  EXPECT_EQ(md.Elems["C040"][0].ElemID, "128");
  EXPECT_FALSE(md.Defs.contains("128"));  // codes come only for simple elements
  // Rules of segments and of composites share this one map, keyed by either kind of ID.
  ASSERT_EQ(md.Syntaxes.size(), 2u);
  EXPECT_TRUE(md.Syntaxes["C040"][0].Either);
  EXPECT_TRUE(md.Syntaxes["N1"][0].AtLeastOne);

  // The loaded tables work together here: N1 leads to its first element, the name of that element
  // marks it as a qualifier, and its code list turns ST into a description.
  auto qual = md.GetQualName({"N1", "ST", "Warehouse"});
  ASSERT_TRUE(qual.has_value());
  EXPECT_EQ(qual->second, "Ship To");
}

// Both REF positions have the path /REF, so they share one map entry although XPaths lists them
// separately. The first is mandatory with a maximum of 1, the second optional with a maximum of 9.
// The mandatory mark survives the second position, but the counter record is replaced, which
// leaves the limit at 9.
TEST_F(StandardTest, MandatoryMarkSticksAndLaterCountersReplaceEarlierOnes) {
  write("4010", {
                    {"TR", "4010_999", R"({"TsNum":"999"})"},
                    {"SE", "4010_999_1", R"({"SegmID":"ST","Offset":1,"Req":"M"})"},
                    {"SE", "4010_999_2", R"({"SegmID":"REF","Offset":2,"Req":"M","MaxLoop":"1"})"},
                    {"SE", "4010_999_3", R"({"SegmID":"REF","Offset":3,"Req":"O","MaxLoop":"9"})"},
                    {"SE", "4010_999_4", R"({"SegmID":"SE","Offset":4,"Req":"M"})"},
                });
  Standard standard = open("4010");
  Metadata md;
  ASSERT_FALSE(standard.FetchMetadata("999", md));
  EXPECT_THAT(md.XPaths, ElementsAre("/ST", "/REF", "/REF", "/SE"));
  EXPECT_TRUE(md.XPathMandatory("/REF"));
  EXPECT_EQ(md.Rpts["/REF"].SegmMaxRpt, 9);
  // With equal paths at indexes 1 and 2, the search returns the first.
  EXPECT_EQ(md.FindXPathIndex("/REF"), 1);
  EXPECT_TRUE(md.Segms["REF"].empty());  // a segment without element records
}

TEST_F(StandardTest, DamagedRecordEndsTheLoadAndKeepsWhatWasLoaded) {
  writePurchaseOrder();
  auto db = jsondb::Open(path("4010"));
  ASSERT_TRUE(db.has_value());
  // Put on an existing key replaces its value. An array is valid JSON, so the database stores and
  // returns it, and the failure arises only when the record is decoded.
  ASSERT_FALSE((*db)->Put("EL", "4010_BEG_01", json::array({1, 2})));
  ASSERT_FALSE((*db)->Close());

  Standard standard = open("4010");
  Metadata md;
  base::Error err = standard.FetchMetadata("850", md);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "validstd: record EL|4010_BEG_01 is not a JSON object");
  // All five positions were fetched before the elements of any segment, so they are present
  // although the load stopped at BEG.
  EXPECT_EQ(md.TransSegms.size(), 5u);
  EXPECT_TRUE(md.Segms.contains("ST"));
  EXPECT_FALSE(md.Segms.contains("BEG"));
  // The path of a position is added before its elements are read, so /BEG is listed although Segms
  // has no entry for it.
  EXPECT_THAT(md.XPaths, ElementsAre("/ST", "/BEG"));
  // Release is still empty after the failed load, though other tables are partly filled. A caller
  // must therefore check the returned error before it uses the Metadata.
  EXPECT_EQ(md.Release, "");
}

TEST_F(StandardTest, TruncatedDatabaseFailsToOpen) {
  writePurchaseOrder();
  // Cutting four bytes off the end must be noticed when the file is opened, not later when a
  // record is read. Only the "jsondb: " prefix of the message is fixed, so its wording may change.
  std::filesystem::resize_file(path("4010"), std::filesystem::file_size(path("4010")) - 4);
  auto standard = OpenStandard(dir_.string(), "x12", "4010");
  ASSERT_FALSE(standard.has_value());
  EXPECT_THAT(standard.error().text(), testing::StartsWith("jsondb: "));
}

}  // namespace
}  // namespace validstd
