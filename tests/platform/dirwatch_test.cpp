/*
 * Checks the folder watcher against real file changes in a temporary folder. Tests obtain a
 * watcher already attached to that folder from watch(), alter files, then check through waitFor()
 * whether the wait ended by change, timeout or cancellation. Files a test needs beforehand are
 * created before watch(), so their creation raises no notification.
 */
#include "platform/dirwatch.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "testdir.h"

namespace {

using namespace std::chrono_literals;
using Wake = platform::DirWatcher::Wake;
using Clock = std::chrono::steady_clock;

class DirWatch : public TempDirTest {
 protected:
  std::unique_ptr<platform::DirWatcher> watch() {
    auto w = platform::newDirWatcher();
    EXPECT_TRUE(w);
    EXPECT_FALSE((*w)->add(dir_.string()));
    return std::move(*w);
  }
  // Turns the relative limit into the absolute deadline wait() takes. A failed wait is recorded as
  // a test failure and reported as Timeout.
  Wake waitFor(platform::DirWatcher& w, std::chrono::milliseconds d,
               const base::Context& ctx = base::Context::background()) {
    auto r = w.wait(ctx, Clock::now() + d);
    EXPECT_TRUE(r);
    return r ? *r : Wake::Timeout;
  }
};

TEST_F(DirWatch, EachKindOfChangeWakesTheWait) {
  std::ofstream(dir_ / "existing") << "x";
  auto w = watch();
  // Order matters: the later steps act on the file that the rename leaves behind.
  const std::function<void()> changes[] = {
      [&] { std::ofstream(dir_ / "new") << "x"; },
      [&] { std::ofstream(dir_ / "existing", std::ios::app) << "y"; },
      [&] { std::filesystem::rename(dir_ / "existing", dir_ / "renamed"); },
      [&] { std::filesystem::permissions(dir_ / "renamed", std::filesystem::perms::owner_read); },
      [&] { std::filesystem::remove(dir_ / "renamed"); },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    // Drops what earlier steps left queued, so only the change made next can end the wait.
    w->drain();
    changes[i]();
    EXPECT_EQ(waitFor(*w, 5s), Wake::Change) << "change " << i;
  }
}

TEST_F(DirWatch, TimesOutWhenNothingChangesAndIgnoresSubfolders) {
  std::filesystem::create_directories(dir_ / "sub");
  auto w = watch();
  std::ofstream(dir_ / "sub" / "deep") << "x";
  auto start = Clock::now();
  EXPECT_EQ(waitFor(*w, 200ms), Wake::Timeout);
  EXPECT_GE(Clock::now() - start, 200ms);
}

TEST_F(DirWatch, DrainDropsWaitingNotifications) {
  auto w = watch();
  for (int i = 0; i < 50; ++i) std::ofstream(dir_ / ("f" + std::to_string(i))) << "x";
  w->drain();
  EXPECT_EQ(waitFor(*w, 100ms), Wake::Timeout);
}

TEST_F(DirWatch, CancellationEndsTheWaitAtOnce) {
  auto w = watch();
  base::CancelSource src;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    src.cancel();
  });
  auto start = Clock::now();
  EXPECT_EQ(waitFor(*w, 60s, src.context()), Wake::Canceled);
  // Must run before stopper is destroyed, since destroying a joinable std::thread terminates the
  // program.
  stopper.join();
  EXPECT_LT(Clock::now() - start, 5s);
  // An already canceled context does not wait at all.
  EXPECT_EQ(waitFor(*w, 60s, src.context()), Wake::Canceled);
}

TEST_F(DirWatch, AddingAMissingFolderFails) {
  auto w = platform::newDirWatcher();
  ASSERT_TRUE(w);
  auto missing = (dir_ / "missing").string();
  EXPECT_EQ((*w)->add(missing).text(), "watch " + missing + ": No such file or directory");
}

}  // namespace
