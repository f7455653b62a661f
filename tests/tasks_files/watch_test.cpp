/*
 * Checks when the watch action ends and with what result: success with one row for a matching
 * file, a restart when a look finds none, or a cancel. The timing tests run watchFiles with the
 * real watcher on a second thread through start(), change the folder, then call join() and compare
 * time points. The last tests call watchFiles directly with a scripted watcher or a factory that
 * fails, to reach error paths.
 */
#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>

#include "jobfixture.h"
#include "support/tempdir.h"
#include "tasks/fileop.h"
#include "tasks/fileop_watch.h"

namespace {

using namespace std::chrono_literals;
using testsupport::writeFile;
using Clock = std::chrono::steady_clock;
using Wake = platform::DirWatcher::Wake;

class WatchTest : public JobFixture {
 protected:
  /// Runs the watch on another thread with the real watcher; `tick` replaces
  /// the two-minute tick.
  void start(std::chrono::milliseconds tick, const std::string& pattern = "*.edi") {
    // The task and the start time are set before the thread exists, because the thread reads op
    // from the moment it runs.
    op = fileOp(tasks::OpWatch, pattern);
    started = Clock::now();
    thread = std::thread([this, tick] {
      result = tasks::watchFiles(stop.context(), op, job, platform::newDirWatcher, tick);
      ended = Clock::now();
    });
    std::this_thread::sleep_for(100ms);  // let the watch settle into its wait
  }
  // Must come before a test reads result or ended, which the thread writes without a lock. It must
  // also run before the fixture goes away, as the thread uses its members.
  void join() { thread.join(); }

  tasks::FileOp op;
  base::CancelSource stop;
  std::thread thread;
  base::Error result;
  Clock::time_point started, ended;
};

TEST_F(WatchTest, MatchingFileEndsTheWaitWithOneRow) {
  // The tick is far longer than the time allowed below, so only the notice of the change can end
  // the wait in time.
  start(60s);
  auto created = Clock::now();
  writeFile(in("a.edi"), "x");
  join();
  EXPECT_FALSE(result) << result.text();
  EXPECT_LT(ended - created, 2s);
  EXPECT_EQ(rows(), (std::vector<Row>{{"file", in("a.edi"), ""}}));
}

TEST_F(WatchTest, NonMatchingChangeRestartsTheJob) {
  start(60s);
  writeFile(in("a.txt"), "x");
  join();
  EXPECT_TRUE(result.is(serv::ErrJobRestart));
  EXPECT_LT(ended - started, 5s);
  EXPECT_EQ(rows(), std::vector<Row>{});
}

TEST_F(WatchTest, FilesAlreadyThereEndTheTaskAtOnce) {
  writeFile(in("b.edi"), "x");
  writeFile(in("a.edi"), "x");
  start(60s);
  join();
  EXPECT_FALSE(result);
  // b.edi was written first, but the row names a.edi: files already there are taken in name order,
  // and one is enough.
  EXPECT_EQ(rows(), (std::vector<Row>{{"file", in("a.edi"), ""}}));
}

TEST_F(WatchTest, TickLooksAtTheFolderWithoutAChange) {
  start(300ms);
  join();
  EXPECT_TRUE(result.is(serv::ErrJobRestart));
  EXPECT_GE(ended - started, 300ms);
}

TEST_F(WatchTest, ChangesInSubfoldersAreNotSeen) {
  std::filesystem::create_directories(in("sub"));
  // The pattern does match the nested file, but only in/ itself is watched, so the write gives no
  // notice and the wait lasts the full tick.
  start(600ms, "*/*.edi");
  writeFile(in("sub/a.edi"), "x");
  join();
  // Only the tick found the file.
  EXPECT_FALSE(result);
  EXPECT_GE(ended - started, 600ms);
}

TEST_F(WatchTest, StopEndsTheWaitAtOnce) {
  start(60s);
  auto stopped = Clock::now();
  stop.cancel();
  join();
  EXPECT_TRUE(result.is(serv::Canceled));
  EXPECT_LT(ended - stopped, 1s);
}

/// A watcher whose waits are scripted, for the paths real time cannot show.
class ScriptedWatcher : public platform::DirWatcher {
 public:
  // Answers for wait(), used up from the front. There must be at least as many entries as waits,
  // since front() on an empty deque is undefined.
  std::deque<base::Result<Wake>> script;
  // Owned by the test: the watch task destroys its watcher before it returns.
  int* drains = nullptr;
  size_t* waits = nullptr;
  // Watching the folder fails as well, and the test expects the task to carry on to its waits
  // regardless.
  base::Error add(const std::string&) override { return base::Error("cannot watch"); }
  // Returns at once and ignores both the context and the deadline, so the 60-second tick costs no
  // time.
  base::Result<Wake> wait(const base::Context&, Clock::time_point) override {
    auto next = script.front();
    script.pop_front();
    ++*waits;
    return next;
  }
  void drain() override { ++*drains; }
};

TEST_F(WatchTest, WatcherErrorsAreLoggedAndTheWaitGoesOn) {
  auto* scripted = new ScriptedWatcher;
  scripted->script = {base::fail(base::Error("watch: queue broke")), Wake::Change};
  int drains = 0;
  size_t waits = 0;
  scripted->drains = &drains;
  scripted->waits = &waits;
  std::unique_ptr<platform::DirWatcher> owned(scripted);
  op = fileOp(tasks::OpWatch, "*.edi");
  bool handed = false;
  // Good for a single call: it moves the watcher out, and a second call would hand over a null
  // pointer.
  tasks::WatcherFactory factory = [&]() -> base::Result<std::unique_ptr<platform::DirWatcher>> {
    handed = true;
    return std::move(owned);
  };
  writeFile(in("late.txt"), "x");
  base::Error err = tasks::watchFiles(base::Context::background(), op, job, factory, 60s);
  EXPECT_TRUE(handed);
  EXPECT_TRUE(err.is(serv::ErrJobRestart));  // the change found no *.edi
  // The first wait returns the error and the second the change, after which the look at the folder
  // finds only late.txt.
  EXPECT_EQ(waits, 2u);
  EXPECT_EQ(drains, 1);
}

TEST_F(WatchTest, WatcherThatCannotBeMadeFailsOnlyWithoutFiles) {
  op = fileOp(tasks::OpWatch, "*.edi");
  tasks::WatcherFactory broken = []() -> base::Result<std::unique_ptr<platform::DirWatcher>> {
    return base::fail(base::Error("watch: Too many open files"));
  };
  EXPECT_EQ(tasks::watchFiles(base::Context::background(), op, job, broken, 60s).text(),
            "watch: Too many open files");
  writeFile(in("a.edi"), "x");
  // The same broken factory does no harm once a matching file exists, because the folder is looked
  // at first.
  EXPECT_FALSE(tasks::watchFiles(base::Context::background(), op, job, broken, 60s));
}

}  // namespace
