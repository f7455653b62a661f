/*
 * Tests compaction, which rewrites a data file so that it holds just the live values. The new
 * content goes to a file with "~" added to the name, and that file is then renamed over the data
 * file. The tests build data files byte by byte with rec, open them, compact, and compare the
 * bytes on disk with what the open connection returns. They also cover a leftover "~" file, a read
 * error midway and a process killed at several stages.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "jsondb/jsondb.h"
#include "testutil.h"

namespace jsondb {
namespace {

using testing::readFile;
using testing::rec;
using testing::writeFile;

// The two names must differ by just the "~", because the tests inspect the temporary file that
// Compact itself creates beside the data file.
class CompactTest : public testing::TempDirTest {
 protected:
  std::string file() const { return path("db.jdb"); }
  std::string tilde() const { return path("db.jdb~"); }
};

TEST_F(CompactTest, KeepsLiveValuesAndDropsEverythingElse) {
  // Of six records two are live: T|a with its later value 3, and U|c. T|b is written and then
  // deleted, and T|never is a tombstone without an earlier value.
  writeFile(file(), rec("T|a", "1") + rec("T|b", "2") + rec("T|a", "3") + rec("T|b", "") +
                        rec("U|c", "\"x\"") + rec("T|never", ""));
  auto db = Open(file());
  ASSERT_TRUE(db);
  ASSERT_FALSE((*db)->Compact());

  EXPECT_FALSE(std::filesystem::exists(tilde()));
  EXPECT_EQ((*db)->Stats().DeadKeys, 0);
  // CapKeys counts records in the file, not distinct keys, so it falls from 6 to 2.
  EXPECT_EQ((*db)->Stats().CapKeys, 2);
  const std::string bytes = readFile(file());
  const std::string a = rec("T|a", "3"), c = rec("U|c", "\"x\"");
  // Compaction promises no order among the records it keeps, so both orders are accepted.
  EXPECT_TRUE(bytes == a + c || bytes == c + a) << bytes;

  // The connection now works on the rewritten file.
  ASSERT_FALSE((*db)->Put("T", "d", 4));
  ASSERT_FALSE((*db)->Close());
  auto again = OpenReadOnly(file());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->getRaw("T", "a").value(), "3");
  EXPECT_EQ((*again)->getRaw("T", "d").value(), "4");
  EXPECT_EQ((*again)->getRaw("U", "c").value(), "\"x\"");
  EXPECT_TRUE((*again)->getRaw("T", "b").error().is(KeyNotFound));
}

TEST_F(CompactTest, KeepsThePermissionBitsOfTheDataFile) {
  writeFile(file(), rec("T|a", "1"));
  ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
  auto db = Open(file());
  ASSERT_TRUE(db);
  ASSERT_FALSE((*db)->Compact());
  struct stat st;
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask includes the set-user, set-group and sticky bits, so the rewritten file may not gain
  // any of those either.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A crash during an earlier compaction leaves the data file whole and a "~"
// file of any content; opening ignores it and the next compaction replaces it.
TEST_F(CompactTest, LeftoverTildeFileFromACrashIsNeverMerged) {
  const std::string data = rec("T|a", "1") + rec("T|a", "2");
  writeFile(file(), data);
  // One whole record is followed by the first 9 bytes of another: its 8-byte header and one byte
  // of the key. A reader that merged the file would find a plausible "ghost" first.
  const std::string partial = rec("T|ghost", "1") + rec("T|a", "old").substr(0, 9);
  writeFile(tilde(), partial);

  auto db = Open(file());
  ASSERT_TRUE(db);
  EXPECT_EQ((*db)->getRaw("T", "a").value(), "2");
  // Opening neither removes nor changes the leftover; it stays until the next compaction.
  EXPECT_EQ(readFile(tilde()), partial);

  ASSERT_FALSE((*db)->Compact());
  EXPECT_FALSE(std::filesystem::exists(tilde()));
  EXPECT_EQ(readFile(file()), rec("T|a", "2"));
  EXPECT_TRUE((*db)->getRaw("T", "ghost").error().is(KeyNotFound));
}

TEST_F(CompactTest, ReadErrorLeavesTheDataFileAndConnectionAsTheyWere) {
  writeFile(file(), rec("T|a", "1") + rec("T|b", "22"));
  auto db = Open(file());
  ASSERT_TRUE(db);
  // Damage that appears after the open: the last value loses a byte.
  std::filesystem::resize_file(file(), std::filesystem::file_size(file()) - 1);
  const std::string damaged = readFile(file());

  // The first record takes 8 + 3 + 1 = 12 bytes. The second value therefore starts at 12 + 8 + 3 =
  // 23, where one of its two bytes is left.
  EXPECT_EQ((*db)->Compact().text(), "jsondb: expected 2 bytes got 1, pos 23");
  EXPECT_EQ(readFile(file()), damaged);
  EXPECT_FALSE(std::filesystem::exists(tilde()));
  // The old file is still the one in use after the failure, and its undamaged values can be read.
  EXPECT_EQ((*db)->getRaw("T", "a").value(), "1");
}

TEST_F(CompactTest, AutoCompactStartsAboveFiftyThousandTombstones) {
  // The limit itself does not start a compaction, one more does. The tombstones share one key,
  // which shows that records are counted and not distinct deleted keys.
  for (int tombstones : {50000, 50001}) {
    SCOPED_TRACE(tombstones);
    std::string bytes = rec("T|live", "1");
    const std::string dead = rec("T|d", "");
    for (int i = 0; i < tombstones; ++i) bytes += dead;
    writeFile(file(), bytes);

    auto db = Open(file());
    ASSERT_TRUE(db);
    EXPECT_EQ((*db)->Stats().DeadKeys, tombstones);
    ASSERT_FALSE((*db)->AutoCompact());
    const bool compacted = tombstones > 50000;
    EXPECT_EQ(readFile(file()), compacted ? rec("T|live", "1") : bytes);
    EXPECT_EQ((*db)->Stats().DeadKeys, compacted ? 0 : tombstones);
    EXPECT_EQ((*db)->getRaw("T", "live").value(), "1");
  }
}

// Kills a compacting process at chosen points of its progress (the "~" file
// partly written, or already renamed): whatever the moment, the data file
// opens whole with every live value.
TEST_F(CompactTest, KilledCompactionLeavesAWholeFile) {
  constexpr int kKeys = 20000;
  std::string bytes;
  uint64_t compactedSize = 0;
  for (int i = 0; i < kKeys; ++i) {
    const std::string key = "T|k" + std::to_string(i);
    const std::string live = rec(key, std::to_string(i));
    // A key contributes four records: an old value, the live one, and a value with its tombstone
    // under another key. Only the live record counts towards compactedSize.
    bytes += rec(key, "\"old\"") + live + rec("T|dead" + std::to_string(i), "1") +
             rec("T|dead" + std::to_string(i), "");
    compactedSize += live.size();
  }

  // How far the child has come before it is killed: a share of the "~" file
  // written, or (negative) the "~" file renamed over the data file.
  for (double progress : {0.0, 0.3, 0.6, 0.95, -1.0}) {
    SCOPED_TRACE(progress);
    writeFile(file(), bytes);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child leaves through _exit, so it does not run the destructors and exit handlers
      // copied from the parent, which could remove the folder the parent still uses.
      auto db = Open(file());
      ::_exit(db && !(*db)->Compact() ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (bool reached = false; !reached && std::chrono::steady_clock::now() < deadline;) {
      std::error_code ec;
      const uint64_t written = std::filesystem::file_size(tilde(), ec);
      // On a missing file the call with an error code returns the largest value of its type, so
      // without the test of ec a file not yet created would count as fully written. The renamed
      // state is recognised by the size of the data file alone.
      reached = progress < 0 ? std::filesystem::file_size(file()) == compactedSize
                             : !ec && written >= progress * compactedSize;
      if (!reached) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child may finish before the signal reaches it, which is no failure as long as it exited
    // with 0. A killed child has no exit status to check.
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }

    auto db = OpenReadOnly(file());
    ASSERT_TRUE(db) << db.error().text();
    const std::string now = readFile(file());
    // Either outcome is valid, the untouched original or the complete rewrite. A size in between
    // would mean that a partial file had taken the place of the data file.
    ASSERT_TRUE(now == bytes || now.size() == compactedSize) << now.size();
    ASSERT_EQ((*db)->Keys("T", "k*").size(), static_cast<size_t>(kKeys));
    // The step of 997 samples 21 of the 20000 values; the count of keys above covers the rest.
    for (int i = 0; i < kKeys; i += 997) {
      EXPECT_EQ((*db)->getRaw("T", "k" + std::to_string(i)).value(), std::to_string(i));
    }
    EXPECT_TRUE((*db)->Keys("T", "dead*").empty());
  }
}

}  // namespace
}  // namespace jsondb
