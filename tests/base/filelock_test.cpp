// The one file lock of the code base: holders exclude each other, a stop
// ends a wait, and a lock file that cannot be opened is a failure.
#include "base/filelock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

TEST(FileLock, HoldersExcludeEachOtherUntilReleased) {
  TempDir dir;
  std::string path = dir / "x.lock";
  auto first = base::FileLock::tryAcquire(path);
  ASSERT_TRUE(first) << first.error().text();
  // Another holder in the same process, as another job's thread would be.
  auto second = base::FileLock::tryAcquire(path);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is(base::ErrLocked));

  // And another process.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(base::FileLock::tryAcquire(path) ? 1 : 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child got the lock";

  first->release();
  EXPECT_TRUE(base::FileLock::tryAcquire(path));
}

TEST(FileLock, AWaitEndsWhenTheHolderGoesOrTheContextIsCanceled) {
  TempDir dir;
  std::string path = dir / "x.lock";
  auto held = base::FileLock::tryAcquire(path);
  ASSERT_TRUE(held);
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    held->release();
  });
  auto waited = base::FileLock::acquire(base::Context::background(), path);
  releaser.join();
  ASSERT_TRUE(waited) << waited.error().text();

  base::CancelSource stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto stopped = base::FileLock::acquire(stop.context(), path);
  stopper.join();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(base::isCanceled(stopped.error())) << stopped.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(FileLock, ALockFileThatCannotBeOpenedIsAFailure) {
  TempDir dir;
  std::string path = dir / "absent/x.lock";
  auto expectOpenError = [&](const base::Result<base::FileLock>& lock) {
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().text(), "open " + path + ": No such file or directory");
  };
  expectOpenError(base::FileLock::tryAcquire(path));
  expectOpenError(base::FileLock::acquire(base::Context::background(), path));
}

}  // namespace
