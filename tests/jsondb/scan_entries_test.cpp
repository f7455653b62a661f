// Scan: the values of the keys a pattern selects, read in runs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "jsondb/jsondb.h"
#include "testutil.h"

namespace jsondb {
namespace {

using testing::rec;
using testing::writeFile;

using Entries = std::vector<std::pair<std::string, std::string>>;

// The tests take Keys followed by getRaw as the reference and require Scan to agree with it in
// values, order and error text.
class ScanEntriesTest : public testing::TempDirTest {};

// Both views are copied into strings, so the result does not depend on how long they stay valid
// after the visitor returns. The empty error returned tells Scan to go on.
Entries scanned(Database& db, std::string_view table, std::string_view pattern) {
  Entries out;
  base::Error err = db.Scan(table, pattern, [&](std::string_view key, std::string_view value) {
    out.emplace_back(key, value);
    return base::Error();
  });
  EXPECT_FALSE(err) << err.text();
  return out;
}

// What a Get per listed key gives, in key order.
Entries readOneByOne(Database& db, std::string_view table, std::string_view pattern) {
  // Keys is not relied on for an order, so the list is sorted here. Comparing it with the scan
  // then also checks that Scan visits in ascending key order.
  std::vector<std::string> keys = db.Keys(table, pattern);
  std::sort(keys.begin(), keys.end());
  Entries out;
  for (const std::string& key : keys) {
    auto raw = db.getRaw(table, key);
    EXPECT_TRUE(raw) << key;
    out.emplace_back(key, raw ? *raw : "");
  }
  return out;
}

TEST_F(ScanEntriesTest, GivesWhatKeysAndGetRawGiveInKeyOrder) {
  auto rw = Open(path("db.jdb"));
  ASSERT_TRUE(rw);
  // Values of one table scattered among others of every size, some rewritten
  // later in the file and some deleted, so that runs end on gaps, on the
  // span limit and on values that lie out of key order.
  for (int i = 0; i < 300; ++i) {
    // The remainder of i by 3 picks the prefix, so neighbouring records match different patterns.
    // For example, i = 4 gives ab_4 and i = 5 gives N1_5.
    const std::string key = fmt::format("{}_{}", i % 3 == 0 ? "a" : i % 3 == 1 ? "ab" : "N1", i);
    ASSERT_FALSE((*rw)->Put("T", key, std::string(static_cast<size_t>(i * 37 % 1500), 'v')));
    ASSERT_FALSE((*rw)->Put("U", key, std::string(static_cast<size_t>(i * 3779 % 9000), 'u')));
    if (i % 7 == 0) {
      // For i = 14 this writes a_7, a key the loop has not used, since 7 gave ab_7. For i = 84 it
      // rewrites a_42, whose newer value then lies far behind its neighbours in key order.
      ASSERT_FALSE((*rw)->Put("T", fmt::format("a_{}", i / 2), i));
    }
    if (i % 11 == 0) {
      ASSERT_FALSE((*rw)->Delete("T", key));
    }
  }
  for (const char* key : {"b/c", "a*", "x?y", "\xc3\xa9_1", "a_big"}) {
    ASSERT_FALSE((*rw)->Put("T", key, key));
  }
  // The second write replaces the short value that the loop above stored under a_big with one of
  // 200000 bytes.
  ASSERT_FALSE((*rw)->Put("T", "a_big", std::string(200000, 'b')));
  auto ro = OpenReadOnly(path("db.jdb"));
  ASSERT_TRUE(ro);

  const char* patterns[] = {"*",    "a_*",   "ab_*", "N1_*", "a_1*", "b/*", "\xc3\xa9_*",
                            "a\\*", "[ab]*", "?_1",  "a_1",  "",     "a_[", "[a-"};
  // The writable connection built its directory through its own writes, the other by reading the
  // file. Both must give the same results.
  for (Database* db : {static_cast<Database*>(rw->get()), static_cast<Database*>(ro->get())}) {
    for (const char* pattern : patterns) {
      SCOPED_TRACE(pattern);
      const Entries entries = scanned(*db, "T", pattern);
      EXPECT_EQ(entries, readOneByOne(*db, "T", pattern));
      EXPECT_EQ(db->count("T", pattern), entries.size());
    }
    // Guards against two empty lists comparing equal. Of the 100 keys a_i with i divisible by 3,
    // the 10 with i divisible by 33 are deleted; the 90 left and a_big already make 91.
    EXPECT_GT(scanned(*db, "T", "a_*").size(), 90u);
    EXPECT_TRUE(scanned(*db, "absent", "*").empty());
  }
}

TEST_F(ScanEntriesTest, ValueCutShortAfterOpenEndsTheScanWithTheReadError) {
  const std::string file = path("db.jdb");
  writeFile(file, rec("T|a", "123") + rec("T|b", "4567") + rec("T|c", "89"));
  auto db = OpenReadOnly(file);
  ASSERT_TRUE(db);
  // The records take 14, 15 and 13 bytes, 42 in all. Cutting 16 leaves 26, so the value of b,
  // which starts at 14 + 8 + 3 = 25, keeps one byte and record c is gone.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 16);
  Entries seen;
  base::Error err = (*db)->Scan("T", "*", [&](std::string_view key, std::string_view value) {
    seen.emplace_back(key, value);
    return base::Error();
  });
  EXPECT_EQ(err.text(), "jsondb: expected 4 bytes got 1, pos 25");
  EXPECT_EQ(err.text(), (*db)->getRaw("T", "b").error().text());
  // Values delivered before the error stay delivered, so a caller must be ready for a partial
  // result. The damaged value itself does not reach the visitor.
  EXPECT_EQ(seen, (Entries{{"a", "123"}}));
}

TEST_F(ScanEntriesTest, VisitorErrorEndsTheScanAndClosedConnectionsRefuse) {
  const std::string file = path("db.jdb");
  writeFile(file, rec("T|a", "1") + rec("T|b", "2"));
  auto db = OpenReadOnly(file);
  ASSERT_TRUE(db);
  const base::Error stop("stop here");
  int visits = 0;
  base::Error err = (*db)->Scan("T", "*", [&](std::string_view, std::string_view) {
    ++visits;
    return stop;
  });
  EXPECT_TRUE(err.is(stop));
  // Two keys match, so a single visit shows that the error stopped the scan and was not just
  // passed on at its end.
  EXPECT_EQ(visits, 1);

  ASSERT_FALSE((*db)->Close());
  auto visit = [](std::string_view, std::string_view) { return base::Error(); };
  // Use after Close is treated as a programming mistake and throws, whereas failures of reading
  // come back as an error value.
  EXPECT_THROW((void)(*db)->Scan("T", "*", visit), std::logic_error);
}

}  // namespace
}  // namespace jsondb
