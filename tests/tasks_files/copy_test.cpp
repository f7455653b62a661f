/*
 * Exercises tasks::FileTransfer, which works in two steps: copy() or move() prepares a file, and
 * commit() puts it under its final name. The tests check that a destination is never seen half
 * written, that a taken name leads to a numbered one instead of a replacement, and that a moved
 * source disappears only after its copy is in place. The helpers copyFile and moveFile do both
 * steps at once; tests that look between the steps or watch the name callback use a FileTransfer
 * directly.
 */
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "jobfixture.h"
#include "support/tempdir.h"
#include "tasks/fileop_copy.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;
using Names = std::vector<std::string>;

class CopyTest : public JobFixture {};

// One copy or move as a task run makes it, committed at once.
base::Error copyFile(const std::string& src, const std::string& dst) {
  tasks::FileTransfer files;
  // A failed copy is reported as it is, and commit() is not reached.
  if (base::Error e = files.copy(src, dst)) return e;
  return files.commit();
}

base::Error moveFile(const std::string& src, const std::string& dst) {
  tasks::FileTransfer files;
  if (base::Error e = files.move(src, dst)) return e;
  return files.commit();
}

std::string pattern(size_t size) {
  std::string data(size, '\0');
  // Neighbouring bytes differ, and so do neighbouring 4096-byte blocks, so lost or swapped blocks
  // show up in a comparison. Byte 0 is 'a' and byte 1 is 'h'; byte 4096 has (28672 + 1) % 26 = 21,
  // which is 'v'.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return data;
}

TEST_F(CopyTest, DestinationAppearsOnlyWhenComplete) {
  // A poller of the destination folder must never see a partial file.
  const size_t size = 32 << 20;
  writeFile(in("big.edi"), pattern(size));
  std::atomic<bool> done{false};
  std::atomic<int> partial{0}, seen{0};
  // Lists the folder over and over while the copy runs, and counts each file whose size is not the
  // full one.
  std::thread observer([&] {
    while (!done) {
      for (const auto& e : std::filesystem::directory_iterator(out())) {
        std::error_code ec;
        // The error_code form is needed because an exception leaving the thread's function would
        // end the whole test program.
        auto got = std::filesystem::file_size(e.path(), ec);
        if (ec) continue;  // renamed away between listing and stat
        ++seen;
        if (got != size) ++partial;
      }
    }
  });
  base::Error err = copyFile(in("big.edi"), out("big.edi"));
  // The observer is stopped and joined before any ASSERT: a failing ASSERT returns from the test,
  // and destroying a thread that is still joinable calls std::terminate.
  done = true;
  observer.join();
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(partial, 0) << "of " << seen << " looks";
  // Compared with == inside EXPECT_TRUE, so that a mismatch does not print two 32 MiB strings.
  EXPECT_TRUE(readFile(out("big.edi")) == readFile(in("big.edi")));
}

TEST_F(CopyTest, ATakenNameGetsANumberAndNoTemporaryFileStays) {
  writeFile(in("a.edi"), "new content");
  writeFile(out("a.edi"), "old content that is longer");
  writeFile(out("a.1.edi"), "older still");
  ::chmod(out("a.edi").c_str(), 0600);
  std::vector<std::pair<std::string, std::string>> taken;
  {
    // The inner block destroys the transfer before the folder is listed below, so anything it
    // leaves behind would be seen.
    tasks::FileTransfer files(
        [&](const std::string& name, const std::string& got) { taken.emplace_back(name, got); });
    ASSERT_FALSE(files.copy(in("a.edi"), out("a.edi")));
    ASSERT_FALSE(files.commit());
  }
  EXPECT_EQ(readFile(out("a.edi")), "old content that is longer");
  EXPECT_EQ(readFile(out("a.1.edi")), "older still");
  EXPECT_EQ(readFile(out("a.2.edi")), "new content");
  // One call for the whole search, with the name asked for and the name finally given; the taken
  // a.1.edi on the way is not reported.
  EXPECT_EQ(taken,
            (std::vector<std::pair<std::string, std::string>>{{out("a.edi"), out("a.2.edi")}}));
  // The staging folder goes with the run.
  EXPECT_EQ(names(out()), (Names{"a.1.edi", "a.2.edi", "a.edi"}));

  // A new file gets the default bits less the umask, not the old file's.
  mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat(out("a.2.edi").c_str(), &st), 0);
  // With a umask of 022 this is 0644, while the old a.edi was set to 0600, so bits copied from it
  // would be noticed.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // A move within the file system never replaces either.
  ASSERT_FALSE(moveFile(in("a.edi"), out("a.edi")));
  // a.edi, a.1.edi and a.2.edi are all taken by now, so the move gets the next number.
  EXPECT_EQ(readFile(out("a.3.edi")), "new content");
  EXPECT_EQ(readFile(out("a.edi")), "old content that is longer");
  EXPECT_EQ(names(in()), Names{});
}

TEST_F(CopyTest, EmptyAndUnreadableSources) {
  writeFile(in("empty.edi"), "");
  ASSERT_FALSE(copyFile(in("empty.edi"), out("empty.edi")));
  EXPECT_TRUE(std::filesystem::exists(out("empty.edi")));
  EXPECT_EQ(std::filesystem::file_size(out("empty.edi")), 0u);

  EXPECT_EQ(copyFile(in("gone.edi"), out("gone.edi")).text(),
            "open " + in("gone.edi") + ": No such file or directory");
  EXPECT_EQ(moveFile(in("gone.edi"), out("gone.edi")).text(),
            "open " + in("gone.edi") + ": No such file or directory");
}

TEST_F(CopyTest, MoveAcrossFileSystemsCopiesThenRemovesTheSource) {
  struct stat a, b;
  const std::string other = "/dev/shm";
  // A rename cannot cross file systems, so the test means something only when the two folders are
  // on different devices; otherwise it is skipped.
  if (::stat(other.c_str(), &b) != 0 || ::stat(in().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system at " << other;
  }
  testsupport::TempDir unused;  // keeps naming unique per process
  // The process id keeps test programs running at the same time out of each other's folder.
  std::string dest = other + "/serv_files_move_" + std::to_string(::getpid());
  std::filesystem::create_directories(dest);
  std::string data = pattern(3 << 20);
  writeFile(in("x.edi"), data);
  writeFile(dest + "/x.edi", "taken");
  base::Error err;
  bool sourceWaited = false;
  {
    tasks::FileTransfer files;
    err = files.move(in("x.edi"), dest + "/x.edi");
    // The source stays until its copy is on disk under its name.
    sourceWaited =
        std::filesystem::exists(in("x.edi")) && !std::filesystem::exists(dest + "/x.1.edi");
    if (!err) err = files.commit();
  }
  // Everything is collected first and checked only after remove_all, because a failing ASSERT
  // would return early and leave the folder in /dev/shm.
  std::string got = readFile(dest + "/x.1.edi");
  std::string kept = readFile(dest + "/x.edi");
  auto left = names(dest);
  std::filesystem::remove_all(dest);
  ASSERT_FALSE(err) << err.text();
  EXPECT_TRUE(sourceWaited);
  EXPECT_TRUE(got == data);
  EXPECT_EQ(kept, "taken");
  EXPECT_FALSE(std::filesystem::exists(in("x.edi")));
  // Only the earlier file and the numbered copy remain, so no staging entry was left on the other
  // file system.
  EXPECT_EQ(left, (Names{"x.1.edi", "x.edi"}));
}

TEST_F(CopyTest, LinksAndPipesAreNeitherCopiedNorMoved) {
  writeFile(tmp / "target.edi", "linked");
  std::filesystem::create_symlink(tmp / "target.edi", in("l.edi"));
  // A plain open of a pipe for reading waits until a writer comes, so code that opened p.edi that
  // way before checking its type would hang here.
  ASSERT_EQ(::mkfifo(in("p.edi").c_str(), 0600), 0);
  for (const char* name : {"l.edi", "p.edi"}) {
    std::string want = "open " + in(name) + ": not a regular file";
    // The link points at a regular file, so this error comes only if the link itself is judged and
    // not its target.
    EXPECT_EQ(copyFile(in(name), out(name)).text(), want);
    EXPECT_EQ(moveFile(in(name), out(name)).text(), want);
  }
  EXPECT_EQ(names(out()), Names{});
  EXPECT_EQ(names(in()), (Names{"l.edi", "p.edi"}));
}

}  // namespace
