// The acknowledgment control numbers in controlnum.json: sequence, damaged
// files, and no number handed out twice by threads or processes.
#include "validout/controlnum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "../support/tempdir.h"

namespace valid {
namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// The next number for `name`, or 0 when there is none.
std::int64_t next(const std::string& dir, std::string_view name) {
  // A failed call turns into 0, a value none of these tests expects, so it shows up as a failed
  // comparison.
  return nextCtrlNum(dir, name).value_or(0);
}

TEST(ControlNumbers, EachNameCountsFromOneAndPersists) {
  TempDir dir;
  EXPECT_EQ(next(dir.str(), "ISA"), 1);
  EXPECT_EQ(next(dir.str(), "ISA"), 2);
  EXPECT_EQ(next(dir.str(), "GS"), 1);
  EXPECT_EQ(next(dir.str(), "ST"), 1);
  // A name other than ISA, GS and ST still gets 1, yet the file read below gains no key for it.
  EXPECT_EQ(next(dir.str(), "XX"), 1);
  // The file stores the number to hand out next, not the last one used: two ISA calls gave 1 and
  // 2, so IsaControl is 3.
  EXPECT_EQ(readFile(dir / "controlnum.json"),
            "{\"IsaControl\":3,\"GsControl\":2,\"StControl\":2}\n");
}

TEST(ControlNumbers, DamagedFileRestartsAtOne) {
  // One bad counter resets them all: beside IsaControl -4 the sound GsControl 9 is dropped too and
  // is written back as 1.
  for (const char* content : {"{not json", "[1,2,3]", "{\"IsaControl\":\"7\"}",
                              "{\"IsaControl\":-4,\"GsControl\":9}", ""}) {
    SCOPED_TRACE(content);
    TempDir dir;
    writeFile(dir / "controlnum.json", content);
    EXPECT_EQ(next(dir.str(), "ISA"), 1);
    EXPECT_EQ(readFile(dir / "controlnum.json"),
              "{\"IsaControl\":2,\"GsControl\":1,\"StControl\":1}\n");
  }
}

TEST(ControlNumbers, ReadsExistingCountersAndWrapsPastEightDigits) {
  TempDir dir;
  writeFile(dir / "controlnum.json", "{\"StControl\":41,\"IsaControl\":99999999,\"Extra\":true}");
  EXPECT_EQ(next(dir.str(), "ST"), 41);
  // The largest eight-digit number is still handed out; only the call after it starts again at 1.
  EXPECT_EQ(next(dir.str(), "ISA"), 99999999);
  EXPECT_EQ(next(dir.str(), "ISA"), 1);
}

// A folder in the file's place can be neither read nor replaced, even by root.
TEST(ControlNumbers, UnwritableFileStillHandsOutNumbers) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "controlnum.json").c_str(), 0755), 0);
  EXPECT_EQ(next(dir.str(), "ISA"), 1);
  // The first call could not store its count, so the same number comes back instead of an error.
  EXPECT_EQ(next(dir.str(), "ISA"), 1);
}

// Without its lock the file could hand a number to two acknowledgments.
TEST(ControlNumbers, ALockFileThatCannotBeOpenedIsAFailure) {
  TempDir dir;
  // Called directly rather than through next(), which would drop the error text checked below.
  auto n = nextCtrlNum(dir / "absent", "GS");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().text(),
            "open " + (dir / "absent/controlnum.json.lock") + ": No such file or directory");
}

TEST(ControlNumbers, ThreadsNeverShareANumber) {
  TempDir dir;
  constexpr int kThreads = 4, kEach = 50;
  // Sized before the threads start, so the outer vector never reallocates and each thread appends
  // to its own list without a mutex.
  std::vector<std::vector<std::int64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(next(dir.str(), "ST"));
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::int64_t> all;
  for (auto& list : got) all.insert(list.begin(), list.end());
  // The set drops duplicates, so 200 entries mean 200 different numbers; a largest value of 200
  // then rules out gaps.
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
  EXPECT_EQ(*all.rbegin(), kThreads * kEach);
}

// Separate processes share only the folder; the file lock keeps their
// read-increase-write steps apart.
TEST(ControlNumbers, ProcessesNeverShareANumber) {
  TempDir dir;
  constexpr int kProcs = 4, kEach = 100;
  std::vector<int> readEnds;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcs; ++p) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      for (int i = 0; i < kEach; ++i) {
        std::int64_t n = next(dir.str(), "ISA");
        // A child has no way to report a gtest failure to the parent, so a short write becomes
        // exit status 2, checked after waitpid. _exit skips the destructors and exit handlers
        // copied from the parent.
        if (::write(fds[1], &n, sizeof n) != sizeof n) ::_exit(2);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its write end, so reading ends once the child exits.
    readEnds.push_back(fds[0]);
    children.push_back(pid);
  }
  std::multiset<std::int64_t> all;
  for (int fd : readEnds) {
    std::int64_t n;
    while (::read(fd, &n, sizeof n) == sizeof n) all.insert(n);
    ::close(fd);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The multiset keeps duplicates, so this first proves that all 400 numbers arrived.
  ASSERT_EQ(all.size(), size_t{kProcs * kEach});
  EXPECT_EQ(std::set<std::int64_t>(all.begin(), all.end()).size(), all.size())
      << "a number was handed out twice";
  EXPECT_EQ(*all.rbegin(), kProcs * kEach);
  EXPECT_EQ(readFile(dir / "controlnum.json"),
            "{\"IsaControl\":401,\"GsControl\":1,\"StControl\":1}\n");
}

// A batch holds the counters from its first number until it remembers
// them: the file is written once, another holder waits and goes on from the
// stored counters, and the numbers of a batch dropped unremembered come again.
TEST(ControlNumbers, ABatchStoresItsNumbersOnceAndHoldsTheLockUntilThen) {
  TempDir dir;
  auto other = std::make_unique<CtrlNumbers>(dir.str(), base::Context::background());
  {
    CtrlNumbers batch(dir.str(), base::Context::background());
    EXPECT_EQ(batch.next("ISA").value_or(0), 1);
    EXPECT_EQ(batch.next("GS").value_or(0), 1);
    EXPECT_EQ(batch.next("ISA").value_or(0), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "controlnum.json")) << "written before remember";

    std::atomic<std::int64_t> seen = 0;
    std::thread waiter([&] { seen = other->next("ISA").value_or(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(seen.load(), 0) << "another holder took a number while the batch held the lock";
    batch.remember();
    waiter.join();
    EXPECT_EQ(seen.load(), 3);
    EXPECT_EQ(readFile(dir / "controlnum.json"),
              "{\"IsaControl\":3,\"GsControl\":2,\"StControl\":1}\n");
  }
  other.reset();  // dropped unremembered: number 3 was never stored
  EXPECT_EQ(next(dir.str(), "ISA"), 3);
}

// A stop while waiting for the lock ends the wait with the stop.
TEST(ControlNumbers, AStopEndsTheWaitForTheLock) {
  TempDir dir;
  CtrlNumbers holder(dir.str(), base::Context::background());
  ASSERT_TRUE(holder.next("ST"));
  base::CancelSource stop;
  CtrlNumbers waiter(dir.str(), stop.context());
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.cancel();
  });
  auto n = waiter.next("ST");
  stopper.join();
  ASSERT_FALSE(n);
  EXPECT_TRUE(base::isCanceled(n.error()));
}

}  // namespace
}  // namespace valid
