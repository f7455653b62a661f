/*
 * Tests the operations of an open database: storing, deleting, listing keys by pattern, exporting,
 * importing and closing. Writes append a record to the file and update a directory in memory, so
 * many tests check both the bytes on disk and what a later read returns. Expected failures come
 * back as error values with exact texts, while use of a closed connection throws std::logic_error.
 * The last tests reach the limits of the device and of the file size.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "jsondb/jsondb.h"
#include "testutil.h"

namespace jsondb {
namespace {

using testing::readFile;
using testing::rec;
using testing::writeFile;

class StoreTest : public testing::TempDirTest {
 protected:
  // The error text is evaluated just when the expectation fails, so it is not asked for on a
  // successful open. A failed open gives nullptr, which callers assert against.
  std::unique_ptr<RWDatabase> open(const std::string& name = "db.jdb") {
    auto db = Open(path(name));
    EXPECT_TRUE(db) << db.error().text();
    return db ? std::move(*db) : nullptr;
  }
};

// Keys has no order that the tests rely on, so the results are sorted before they are compared.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(StoreTest, RecordsHaveTheDocumentedByteLayout) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_FALSE(db->Put("TR", "4010_850", nlohmann::json{{"Descr", "Purchase Order"}}));
  ASSERT_FALSE(db->Delete("TR", "x"));
  ASSERT_FALSE(db->Close());

  const std::string bytes = readFile(path("db.jdb"));
  // The key TR|4010_850 has 11 bytes (0x0b) and the JSON text 26 (0x1a). The length of 8 is passed
  // explicitly because the literal begins with a NUL byte.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\0\x0b\0\0\0\x1a", 8));
  // Deleting a key that was not there still appends a tombstone, a record with an empty value.
  // JSON text has at least one byte, so a stored value cannot be mistaken for it.
  EXPECT_EQ(bytes, rec("TR|4010_850", R"({"Descr":"Purchase Order"})") + rec("TR|x", ""));
}

TEST_F(StoreTest, ValuesSurviveReopenInBothModes) {
  {
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_FALSE(db->Put("EL", "4010_N1_01", nlohmann::json{{"ElemID", "98"}, {"MaxSize", 3}}));
    ASSERT_FALSE(db->Put("EL", "4010_N1_02", "first"));
    ASSERT_FALSE(db->Put("EL", "4010_N1_02", "second"));
    ASSERT_FALSE(db->Put("DE", "4010_98_1", nlohmann::json::array({1, 2})));
    ASSERT_FALSE(db->Delete("DE", "4010_98_1"));
    ASSERT_FALSE(db->Flush());
    // Closing before the reopen makes the checks below depend on the file and not on the directory
    // in memory.
    ASSERT_FALSE(db->Close());
  }
  auto rw = Open(path("db.jdb"));
  ASSERT_TRUE(rw);
  auto ro = OpenReadOnly(path("db.jdb"));
  ASSERT_TRUE(ro);
  for (Database* db : {static_cast<Database*>(rw->get()), static_cast<Database*>(ro->get())}) {
    nlohmann::json v;
    ASSERT_FALSE(db->Get("EL", "4010_N1_01", v));
    EXPECT_EQ(v["ElemID"], "98");
    EXPECT_EQ(v["MaxSize"], 3);
    ASSERT_FALSE(db->Get("EL", "4010_N1_02", v));
    EXPECT_EQ(v, "second");
    EXPECT_TRUE(db->Get("DE", "4010_98_1", v).is(KeyNotFound));
    // DE holds no live key after the deletion, so the table is no longer listed.
    EXPECT_EQ(db->tables(), std::vector<std::string>{"EL"});
    EXPECT_EQ(db->Stats().DeadKeys, 1);
    // Four puts and one delete make five records. The overwritten "first" is counted here but not
    // among the dead keys.
    EXPECT_EQ(db->Stats().CapKeys, 5);
  }

  // Appending after a reopen places the new value where reads find it.
  ASSERT_FALSE((*rw)->Put("EL", "4010_N1_03", 7));
  nlohmann::json v;
  ASSERT_FALSE((*rw)->Get("EL", "4010_N1_03", v));
  EXPECT_EQ(v, 7);
}

TEST_F(StoreTest, MissingTablesAndKeysAreKeyNotFound) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_FALSE(db->Put("T", "a", 1));
  ASSERT_FALSE(db->Put("T", "gone", 1));
  ASSERT_FALSE(db->Delete("T", "gone"));
  nlohmann::json v = "untouched";
  // The cases are a missing table, a missing key, a deleted key and empty names. They give the
  // same error, so callers cannot tell a deletion from a key that was not written.
  for (auto [table, key] : {std::pair{"X", "a"}, {"T", "b"}, {"T", "gone"}, {"", ""}}) {
    base::Error err = db->Get(table, key, v);
    EXPECT_TRUE(err.is(KeyNotFound)) << table << "|" << key;
    EXPECT_EQ(err.text(), "Key not found");
    EXPECT_TRUE(db->getRaw(table, key).error().is(KeyNotFound));
  }
  // A failed Get leaves the output argument alone, so a caller may set a default there beforehand.
  EXPECT_EQ(v, "untouched");
}

TEST_F(StoreTest, StoredTextThatIsNotJsonIsAnErrorOnGet) {
  writeFile(path("db.jdb"), rec("T|k", "{bad"));
  auto db = OpenReadOnly(path("db.jdb"));
  ASSERT_TRUE(db);
  nlohmann::json v;
  EXPECT_EQ((*db)->Get("T", "k", v).text(), "jsondb: value of T|k is not valid JSON");
  // Opening does not check that values are JSON. Get parses and reports the damage, while getRaw
  // returns the stored text as it is.
  EXPECT_EQ((*db)->getRaw("T", "k").value(), "{bad");
}

TEST_F(StoreTest, KeysMatchShellPatterns) {
  auto db = open();
  ASSERT_TRUE(db);
  // The keys are chosen to clash: N1_1 and N10_1 share a start, b/c has a slash, and a* and x?y
  // contain the wildcard characters themselves.
  for (const char* key : {"a_1", "ab_1", "a_2", "b/c", "a*", "x?y", "N1_1", "N10_1"}) {
    ASSERT_FALSE(db->Put("T", key, 1));
  }
  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a_*", {"a_1", "a_2"}},
      {"N1_*", {"N1_1"}},
      {"*", {"N10_1", "N1_1", "a*", "a_1", "a_2", "ab_1", "x?y"}},
      {"?_1", {"a_1"}},
      {"[ab]_?", {"a_1", "a_2"}},
      {"[a-b]b_[0-9]", {"ab_1"}},
      {"[^a]*", {"N10_1", "N1_1", "x?y"}},
      {"b/*", {"b/c"}},
      {"a\\*", {"a*"}},
      {"x\\?y", {"x?y"}},
      {"a_1", {"a_1"}},
      {"", {}},
      {"a_[", {}},
      {"[a-", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sorted(db->Keys("T", c.pattern)), c.want) << c.pattern;
  }
  EXPECT_TRUE(db->Keys("absent", "*").empty());
}

TEST_F(StoreTest, ExportWritesSortedQuotedEntries) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_FALSE(db->Put("T", "b", nlohmann::json{{"x", {1, 2}}}));
  ASSERT_FALSE(db->Put("T", "a", 1));
  // The quote and the newline in this key must be escaped on export, or the output would not be
  // valid JSON.
  ASSERT_FALSE(db->Put("T", "q\"k\n", "v"));
  ASSERT_FALSE(db->Put("U", "a", 2));

  std::ostringstream all;
  auto n = db->Export(all, "T", "*");
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 3);
  // Entries are sorted by key although b was stored before a, and the table U is left out.
  EXPECT_EQ(all.str(), "{\n \"a\" : 1,\n \"b\" : {\"x\":[1,2]},\n \"q\\\"k\\n\" : \"v\"\n}\n");

  std::ostringstream none;
  n = db->Export(none, "T", "zz*");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0);
  // Without a match the braces are still written, so the output remains a valid empty object.
  EXPECT_EQ(none.str(), "{\n\n}\n");

  // A stream without a buffer is in a failed state from the start, so writing to it cannot
  // succeed.
  std::ostream broken(nullptr);
  EXPECT_EQ(db->Export(broken, "T", "*").error().text(),
            "jsondb: export: writing the output failed");
}

TEST_F(StoreTest, ImportPutsEachMemberCompactly) {
  auto db = open();
  ASSERT_TRUE(db);
  // The input ends in text after the closing brace. Import stops at the end of the object and does
  // not complain about the rest.
  std::istringstream in(
      R"({"4010_850": {"TsNum": "850", "Descr": "PO"}, "4010_810": [ 1, 2 ]} trailing)");
  auto n = db->Import(in, "TR");
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 2);
  // The value is parsed and written again, so its white space is gone and its members are sorted:
  // Descr now comes before TsNum.
  EXPECT_EQ(db->getRaw("TR", "4010_850").value(), R"({"Descr":"PO","TsNum":"850"})");
  EXPECT_EQ(db->getRaw("TR", "4010_810").value(), "[1,2]");

  struct Case {
    const char* input;
    const char* errorStart;
  };
  // The parser's messages are compared by their beginning, because the remainder is the library's
  // own wording. The last case is valid JSON and fails when its key is put into the table.
  const Case bad[] = {
      {"[1, 2]", "jsondb: import: the input is not a JSON object"},
      {"{\"a\": ", "jsondb: import: [json.exception.parse_error"},
      {"", "jsondb: import: [json.exception.parse_error"},
      {R"({"a|b": 1})", "jsondb: table and key may not contain \"|\": TR|a|b"},
  };
  for (const Case& c : bad) {
    std::istringstream badIn(c.input);
    auto r = db->Import(badIn, "TR");
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().text().rfind(c.errorStart, 0), 0u) << r.error().text();
  }
}

TEST_F(StoreTest, BarInTableOrKeyIsRefusedAndNothingIsWritten) {
  auto db = open();
  ASSERT_TRUE(db);
  // The bar separates table and key in a record, so T|x with k would be read back as table T with
  // key x.
  EXPECT_EQ(db->Put("T|x", "k", 1).text(), "jsondb: table and key may not contain \"|\": T|x|k");
  EXPECT_EQ(db->Delete("T", "k|x").text(), "jsondb: table and key may not contain \"|\": T|k|x");
  // The refusal happens before the append, so not even part of a record reaches the file.
  EXPECT_EQ(std::filesystem::file_size(path("db.jdb")), 0u);
}

TEST_F(StoreTest, ClosedConnectionKeepsStatsButRefusesOperations) {
  writeFile(path("db.jdb"), rec("T|a", "1") + rec("T|b", ""));
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_FALSE(db->Close());
  // The counts stay available after Close, unlike the reads and writes below.
  EXPECT_EQ(db->Stats().CapKeys, 2);
  EXPECT_EQ(db->Stats().DeadKeys, 1);
  nlohmann::json v;
  try {
    (void)db->Get("T", "a", v);
    // Reached when Get did not throw. Catching by hand, unlike EXPECT_THROW below, gives access to
    // the message.
    FAIL() << "Get on a closed connection";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "jsondb: active file is nil");
  }
  EXPECT_THROW((void)db->Put("T", "c", 1), std::logic_error);
  EXPECT_THROW(db->Keys("T", "*"), std::logic_error);
  // Close is itself refused the second time, so it may not be called twice as a precaution.
  EXPECT_THROW((void)db->Close(), std::logic_error);
}

TEST_F(StoreTest, OpenCreatesTheFileAndReadOnlyOpenNeedsIt) {
  auto missing = OpenReadOnly(path("none.jdb"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open " + path("none.jdb") + ": No such file or directory");

  auto db = open("new.jdb");
  ASSERT_TRUE(db);
  EXPECT_EQ(db->Stats().CapKeys, 0);
  struct stat st;
  ASSERT_EQ(::stat(path("new.jdb").c_str(), &st), 0);
  // The mask 0133 covers execute for the owner, and write and execute for the group and others.
  // Mode 0644 passes, 0664 would leave 0020.
  EXPECT_EQ(st.st_mode & 0133, 0u) << "no execute bits, no write for others";
}

TEST_F(StoreTest, FailedWriteLeavesTheDirectoryAsItWas) {
  // On Linux this device can be opened, but a write to it fails for lack of space.
  auto db = Open("/dev/full");
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ((*db)->Put("T", "k", 1).text(), "write /dev/full: No space left on device");
  nlohmann::json v;
  // The key must not be found, so the directory may be updated just after the write has succeeded.
  // Otherwise it would point to a value that is not in the file.
  EXPECT_TRUE((*db)->Get("T", "k", v).is(KeyNotFound));
}

TEST_F(StoreTest, FileSizeStaysBelowFourGiB) {
  // Sparse files: the big value is a hole and is never read.
  const std::string head = rec("T|k", "");
  const uint64_t nearLimit = 0xFFFFFFF0;
  std::string big = head;
  const uint32_t v = static_cast<uint32_t>(nearLimit - head.size());
  // Bytes 4 to 7 of the header hold the value length, highest byte first. With a head of 11 bytes
  // the length is 0xFFFFFFF0 - 11 = 0xFFFFFFE5, so the one record fills the file exactly.
  for (int i = 0; i < 4; ++i) big[4 + i] = static_cast<char>(v >> (24 - 8 * i));
  writeFile(path("near.jdb"), big);
  std::filesystem::resize_file(path("near.jdb"), nearLimit);

  auto db = Open(path("near.jdb"));
  ASSERT_TRUE(db) << db.error().text();
  // 8 + 4 + 18 bytes do not fit in the 15 left below 4 GiB.
  EXPECT_EQ((*db)->Put("T", "k2", "0123456789abcdef").text(),
            "jsondb: " + path("near.jdb") + ": file would grow past 4 GiB");
  // The size is checked before anything is written, so the refused put leaves the file unchanged.
  EXPECT_EQ(std::filesystem::file_size(path("near.jdb")), nearLimit);

  writeFile(path("huge.jdb"), "");
  // The 64-bit type is needed because 5 << 30 does not fit in an int.
  std::filesystem::resize_file(path("huge.jdb"), uint64_t{5} << 30);
  EXPECT_EQ(OpenReadOnly(path("huge.jdb")).error().text(),
            "jsondb: " + path("huge.jdb") + ": file is larger than 4 GiB");
}

}  // namespace
}  // namespace jsondb
