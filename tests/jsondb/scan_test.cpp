/*
 * Tests what opening a data file makes of its bytes. The opener walks the records from the start
 * to build the directory of keys, and a table of byte strings gives the counts and live values, or
 * the exact error, expected of that walk. Both kinds of open must agree on each case. Two further
 * tests cover a file that shrinks after the open and a folder of stored inputs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "jsondb/jsondb.h"
#include "testutil.h"

namespace jsondb {
namespace {

using testing::readFile;
using testing::rec;
using testing::writeFile;

class ScanTest : public testing::TempDirTest {};

// Writes the two lengths as four bytes each, highest byte first, so header(5, 1) gives 00 00 00 05
// 00 00 00 01. Building it by hand allows lengths that do not match the bytes that follow.
std::string header(uint32_t k, uint32_t v) {
  std::string out;
  for (uint32_t n : {k, v}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
  }
  return out;
}

// The last three members have defaults, so a case about damage can stop after the error text.
struct ScanCase {
  const char* name;
  std::string bytes;
  // A non-empty text decides the branch of the test: both opens must fail with it, and the members
  // after it are not looked at.
  std::string error;  // empty: the open succeeds
  // Counts tombstone records, even one for a key that was not written before. A value replaced by
  // a later one does not count.
  int dead = 0;
  // Counts the records in the file, so a key written, deleted and written again adds 3.
  int cap = 0;
  std::vector<std::pair<std::string, std::string>> live = {};  // key of table "T", raw value
};

std::vector<ScanCase> scanCases() {
  // The record has 8 + 3 + 5 = 16 bytes, and its case drops the last two. Placed after a record of
  // 12 bytes, its value starts at 12 + 11 = 23 with 3 of 5 bytes left. The two 4 GiB cases claim
  // 4294967295 bytes, so a reader has to compare a length with what the file holds.
  const std::string truncatedValue = rec("T|b", "12345");
  return {
      {"empty file", "", "", 0, 0},
      {"written, deleted, written again",
       rec("T|a", "1") + rec("T|a", "") + rec("T|a", "2"),
       "",
       1,
       3,
       {{"a", "2"}}},
      {"tombstone of a key never written",
       rec("T|zz", "") + rec("T|a", "1"),
       "",
       1,
       2,
       {{"a", "1"}}},
      {"third key part dropped", rec("T|a|b", "1"), "", 0, 1, {{"a", "1"}}},
      {"empty key", rec("T|", "\"e\""), "", 0, 1, {{"", "\"e\""}}},
      {"truncated header", rec("T|a", "1") + std::string("\0\0\0", 3),
       "jsondb: invalid header size. Expected 8 got 3 bytes"},
      {"truncated key", header(5, 1) + "T|", "jsondb: invalid key size. Expected 5 got 2 bytes"},
      {"key length of 4 GiB", header(0xFFFFFFFF, 1) + "T|a",
       "jsondb: invalid key size. Expected 4294967295 got 3 bytes"},
      {"truncated last value",
       rec("T|a", "1") + truncatedValue.substr(0, truncatedValue.size() - 2),
       "jsondb: expected 5 bytes got 3, pos 23"},
      {"value length of 4 GiB", header(3, 0xFFFFFFFF) + "T|axy",
       "jsondb: expected 4294967295 bytes got 2, pos 11"},
      {"key without bar", rec("Ta", "1"), "jsondb: record at pos 0 has no \"|\" in its key"},
      {"key without bar after a good record", rec("T|a", "1") + rec("nobar", ""),
       "jsondb: record at pos 12 has no \"|\" in its key"},
  };
}

TEST_F(ScanTest, OpenBuildsTheDirectoryOrReportsTheDamage) {
  for (const ScanCase& c : scanCases()) {
    SCOPED_TRACE(c.name);
    const std::string file = path("case.jdb");
    writeFile(file, c.bytes);
    auto ro = OpenReadOnly(file);
    // The writable open comes second, on the same file, so if it repaired or cut the damage the
    // byte comparison below would notice.
    auto rw = Open(file);
    if (!c.error.empty()) {
      ASSERT_FALSE(ro);
      EXPECT_EQ(ro.error().text(), c.error);
      ASSERT_FALSE(rw);
      EXPECT_EQ(rw.error().text(), c.error);
      // A damaged file is left exactly as it was, so nothing more is lost.
      EXPECT_EQ(readFile(file), c.bytes);
      continue;
    }
    ASSERT_TRUE(ro) << ro.error().text();
    ASSERT_TRUE(rw) << rw.error().text();
    for (Database* db : {static_cast<Database*>(ro->get()), static_cast<Database*>(rw->get())}) {
      EXPECT_EQ(db->Stats().DeadKeys, c.dead);
      EXPECT_EQ(db->Stats().CapKeys, c.cap);
      auto keys = db->Keys("T", "*");
      // With the number of keys equal and each expected key found below, no unexpected key can be
      // in the table.
      EXPECT_EQ(keys.size(), c.live.size());
      for (const auto& [key, raw] : c.live) {
        auto got = db->getRaw("T", key);
        ASSERT_TRUE(got) << key;
        EXPECT_EQ(*got, raw);
      }
    }
  }
}

TEST_F(ScanTest, ValueCutShortAfterOpenIsReportedOnRead) {
  const std::string file = path("db.jdb");
  writeFile(file, rec("T|a", "123") + rec("T|b", "4567"));
  auto db = OpenReadOnly(file);
  ASSERT_TRUE(db);
  // The records take 14 and 15 bytes. Cutting 3 of the 29 leaves 26, so the value at position 25
  // has one byte.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
  EXPECT_EQ((*db)->getRaw("T", "b").error().text(), "jsondb: expected 4 bytes got 1, pos 25");
  // A failed read does not spoil the connection: the undamaged value is still returned afterwards.
  EXPECT_EQ((*db)->getRaw("T", "a").value(), "123");
}

// Inputs found by fuzzing the reader: each must open cleanly or fail with an
// error, and every key the directory lists must be readable.
TEST(ScanRegressions, FuzzFindingsOpenOrFailCleanly) {
  const std::filesystem::path dir =
      std::filesystem::path(VEMO_SOURCE_DIR) / "tests/jsondb/regressions";
  // Stops with a clear message when the source folder is not found, where the iterator would
  // throw.
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    auto db = OpenReadOnly(entry.path().string());
    if (!db) {
      // Searching backwards from position 0 can match at the start alone, so this tests for a
      // prefix. The exact message is left open because the inputs are damaged in different ways.
      EXPECT_EQ(db.error().text().rfind("jsondb: ", 0), 0u) << db.error().text();
      continue;
    }
    for (const std::string& table : (*db)->tables()) {
      for (const std::string& key : (*db)->Keys(table, "*")) {
        EXPECT_TRUE((*db)->getRaw(table, key)) << table << "|" << key;
      }
    }
  }
  // An empty folder would let the loop pass without checking anything.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace jsondb
