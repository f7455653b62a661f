// The acknowledgment control numbers in controlnum.json: sequence, damaged
// files, and no number handed out twice by threads or processes.
#include "validout/controlnum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "../support/tempdir.h"

namespace valid {
namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

TEST(ControlNumbers, EachNameCountsFromOneAndPersists) {
  TempDir dir;
  EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 1);
  EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 2);
  EXPECT_EQ(nextCtrlNum(dir.str(), "GS"), 1);
  EXPECT_EQ(nextCtrlNum(dir.str(), "ST"), 1);
  EXPECT_EQ(nextCtrlNum(dir.str(), "XX"), 1);
  EXPECT_EQ(readFile(dir / "controlnum.json"),
            "{\"IsaControl\":3,\"GsControl\":2,\"StControl\":2}\n");
}

TEST(ControlNumbers, DamagedFileRestartsAtOne) {
  for (const char* content : {"{not json", "[1,2,3]", "{\"IsaControl\":\"7\"}",
                              "{\"IsaControl\":-4,\"GsControl\":9}", ""}) {
    SCOPED_TRACE(content);
    TempDir dir;
    writeFile(dir / "controlnum.json", content);
    EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 1);
    EXPECT_EQ(readFile(dir / "controlnum.json"),
              "{\"IsaControl\":2,\"GsControl\":1,\"StControl\":1}\n");
  }
}

TEST(ControlNumbers, ReadsExistingCountersAndWrapsPastEightDigits) {
  TempDir dir;
  writeFile(dir / "controlnum.json", "{\"StControl\":41,\"IsaControl\":99999999,\"Extra\":true}");
  EXPECT_EQ(nextCtrlNum(dir.str(), "ST"), 41);
  EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 99999999);
  EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 1);
  EXPECT_EQ(ctrlNumText(1), "100000001");
  EXPECT_EQ(ctrlNumText(99999999), "199999999");
}

// A folder in the file's place can be neither read nor replaced, even by root.
TEST(ControlNumbers, UnwritableFileStillHandsOutNumbers) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "controlnum.json").c_str(), 0755), 0);
  EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 1);
  EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 1);
}

TEST(ControlNumbers, MissingFolderStillHandsOutNumbers) {
  TempDir dir;
  EXPECT_EQ(nextCtrlNum(dir / "absent", "GS"), 1);
}

TEST(ControlNumbers, ThreadsNeverShareANumber) {
  TempDir dir;
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::vector<std::int64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(nextCtrlNum(dir.str(), "ST"));
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::int64_t> all;
  for (auto& list : got) all.insert(list.begin(), list.end());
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
        std::int64_t n = nextCtrlNum(dir.str(), "ISA");
        if (::write(fds[1], &n, sizeof n) != sizeof n) ::_exit(2);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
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
  ASSERT_EQ(all.size(), size_t{kProcs * kEach});
  EXPECT_EQ(std::set<std::int64_t>(all.begin(), all.end()).size(), all.size())
      << "a number was handed out twice";
  EXPECT_EQ(*all.rbegin(), kProcs * kEach);
  EXPECT_EQ(readFile(dir / "controlnum.json"),
            "{\"IsaControl\":401,\"GsControl\":1,\"StControl\":1}\n");
}

// The file as it reads with these counters.
std::string counters(int isa, int gs, int st) {
  return "{\"IsaControl\":" + std::to_string(isa) + ",\"GsControl\":" + std::to_string(gs) +
         ",\"StControl\":" + std::to_string(st) + "}\n";
}

// Takes `n` numbers of `name` in a child process, which then ends as
// `ends` says, and hands back the numbers it took.
std::vector<std::int64_t> inChild(const std::string& dir, const char* name, int n,
                                  bool withBlocks) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // A child with blocks ends without releasing them, as a killed process would.
    auto* blocks = withBlocks ? new CtrlNumBlocks(dir) : nullptr;
    for (int i = 0; i < n; ++i) {
      std::int64_t got = nextCtrlNum(dir, name);
      if (::write(fds[1], &got, sizeof got) != sizeof got) ::_exit(2);
    }
    (void)blocks;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::vector<std::int64_t> got;
  std::int64_t value;
  while (::read(fds[0], &value, sizeof value) == sizeof value) got.push_back(value);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return got;
}

// A block of numbers costs one write; the numbers of a run follow one
// another, and what is left of the block goes back when the run ends.
TEST(ControlNumberBlocks, NumbersFollowOnAndTheRestGoesBack) {
  TempDir dir;
  {
    CtrlNumBlocks blocks(dir.str());
    CtrlNumBlocks another(dir.str());  // a second validation of the process at the same time
    EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 1);
    EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 2);
    EXPECT_EQ(nextCtrlNum(dir.str(), "ST"), 1);
    EXPECT_EQ(nextCtrlNum(dir.str(), "XX"), 1);
    EXPECT_EQ(readFile(dir / "controlnum.json"), counters(65, 1, 65));
  }
  EXPECT_EQ(readFile(dir / "controlnum.json"), counters(3, 1, 2));
  EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 3);
}

// Other processes take numbers after the blocks this one holds; a process
// that dies holding a block leaves a gap. No number is ever handed out twice.
TEST(ControlNumberBlocks, OtherProcessesAndCrashesNeverReuseANumber) {
  TempDir dir;
  std::vector<std::int64_t> mine, theirs, crashed;
  {
    CtrlNumBlocks blocks(dir.str());
    mine.push_back(nextCtrlNum(dir.str(), "GS"));
    theirs = inChild(dir.str(), "GS", 2, false);
    mine.push_back(nextCtrlNum(dir.str(), "GS"));
    crashed = inChild(dir.str(), "GS", 3, true);
    mine.push_back(nextCtrlNum(dir.str(), "GS"));
  }
  EXPECT_EQ(mine, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(theirs, (std::vector<std::int64_t>{65, 66}));
  EXPECT_EQ(crashed, (std::vector<std::int64_t>{67, 68, 69}));
  // The file moved on past this process's block: nothing went back to it.
  EXPECT_EQ(nextCtrlNum(dir.str(), "GS"), 131);
}

TEST(ControlNumberBlocks, ABlockEndsAtTheLastEightDigitNumber) {
  TempDir dir;
  writeFile(dir / "controlnum.json", counters(99999998, 1, 1));
  CtrlNumBlocks blocks(dir.str());
  EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 99999998);
  EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 99999999);
  EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 1);
  EXPECT_EQ(nextCtrlNum(dir.str(), "ISA"), 2);
}

}  // namespace
}  // namespace valid
