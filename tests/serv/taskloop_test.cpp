#include <gtest/gtest.h>

#include <thread>

#include "fake_tasks.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FuncTask;
using testsupport::TempDir;

struct Loop : ::testing::Test {
  TempDir dir;
  serv::Job job;
  int progressCalls = 0;
  std::function<void()> progress = [this] { ++progressCalls; };

  // The log and the trace file take their names from this prefix, which keeps them inside the
  // temporary folder.
  void SetUp() override { job.prefix = dir / "job"; }
  std::vector<std::vector<std::string>> rows() const { return job.LogView(1000); }
  // Strips the leading blank and the padding of the message column. In " log   " the last
  // character that is not blank has index 3, which is also the length without the leading blank,
  // so substr(1, 3) gives "log". Blanks inside, as in "ERROR FATAL", stay.
  static std::string msg(const std::vector<std::string>& row) {
    return row[1].substr(1, row[1].find_last_not_of(' '));
  }
};

TEST_F(Loop, ExitEndsTheJobBeforeLaterTasks) {
  job.addTask(testsupport::logTask("a"));
  job.addTask(testsupport::exitTask());
  job.addTask(testsupport::logTask("b"));
  base::CancelSource source;
  base::Error err = job.run(source.context(), "job.json", progress);
  EXPECT_TRUE(err.is(serv::Canceled));
  auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(msg(r[0]), "log");
  EXPECT_EQ(r[0][2], "a");
  // Only the log task counts as progress; the exit adds neither a call nor a row.
  EXPECT_EQ(progressCalls, 1);
}

TEST_F(Loop, TaskFailureWritesErrorRowAndEndsThePass) {
  auto* failing = new FuncTask([](auto&, auto&) { return base::Error("disk on fire"); });
  job.addTask(testsupport::logTask("first"));
  job.addTask(std::unique_ptr<serv::Task>(failing));
  job.addTask(testsupport::logTask("never"));
  base::CancelSource source;
  base::Error err = job.run(source.context(), "job.json", progress);
  EXPECT_EQ(err.text(), "disk on fire");
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(msg(r[0]), "ERROR");
  EXPECT_EQ(r[0][2], "disk on fire");
  // One call for the log row and one for the error row.
  EXPECT_EQ(progressCalls, 2);
}

TEST_F(Loop, RestartSkipsTheRestAndWaitsForTheNextPass) {
  base::CancelSource source;
  job.addTask(std::make_unique<FuncTask>([](auto&, auto&) { return serv::ErrJobRestart; }));
  job.addTask(testsupport::logTask("skipped"));
  std::thread stopper([&] {
    // After 200 ms the loop is in its pause between passes, 10 s by default. The limit of 5 s
    // below would be missed if the pause ran to its end.
    std::this_thread::sleep_for(200ms);
    source.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  base::Error err = job.run(source.context(), "job.json", progress);
  stopper.join();
  EXPECT_TRUE(err.is(serv::Canceled));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s)
      << "a stop must end the pass pause at once";
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(progressCalls, 0);
}

TEST_F(Loop, PassesRepeatAfterThePassPause) {
  EXPECT_EQ(job.timing.passPause, std::chrono::seconds(10));
  job.timing.passPause = 300ms;
  base::CancelSource source;
  job.addTask(testsupport::logTask("tick"));
  auto start = std::chrono::steady_clock::now();
  // Gives up after 10 s, so that a loop that never repeats fails the row check instead of hanging
  // the test.
  std::thread stopper([&] {
    // Stops as soon as the second pass has written its row.
    while (rows().size() < 2 && std::chrono::steady_clock::now() - start < 10s) {
      std::this_thread::sleep_for(10ms);
    }
    source.cancel();
  });
  base::Error err = job.run(source.context(), "job.json", progress);
  stopper.join();
  EXPECT_TRUE(err.is(serv::Canceled));
  EXPECT_EQ(rows().size(), 2u);
  // Exactly one pause lies between the two rows, so the whole run takes at least its 300 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "the second pass waited";
}

TEST_F(Loop, StopDuringLongPauseEndsAtOnce) {
  base::CancelSource source;
  // Here the stop arrives inside a task, not between passes, and has to cut short a wait of 600 s.
  job.addTask(testsupport::pauseTask(600));
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    source.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  base::Error err = job.run(source.context(), "job.json", progress);
  stopper.join();
  EXPECT_TRUE(err.is(serv::Canceled));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(Loop, UnexpectedFailureIsAFailureNamingTheTask) {
  job.addTask(testsupport::logTask("first"));
  job.addTask(std::make_unique<FuncTask>(
      [](auto&, auto&) -> base::Error { throw std::logic_error("broken invariant"); }));
  job.addTask(testsupport::logTask("never"));
  base::CancelSource source;
  base::Error err = job.run(source.context(), "job.json", progress);
  EXPECT_FALSE(base::isCanceled(err)) << "a crash is no stop";
  EXPECT_TRUE(err.is(serv::ErrTaskFatal));
  // The text counts tasks from 1, so index 1 appears as "task 2"; the word in parentheses is the
  // task's Name.
  EXPECT_EQ(err.text(), "task 2 (func) failed unexpectedly: std::logic_error: broken invariant");
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(msg(r[0]), "ERROR FATAL");
  EXPECT_EQ(r[0][2], "std::logic_error: broken invariant");
  EXPECT_EQ(progressCalls, 2) << "the fatal row is progress like an error row";
  // The trace goes to its own file, prefix plus "_fatal.trace", while the log row holds only the
  // type and text of the exception.
  std::string trace = testsupport::readFile(dir / "job_fatal.trace");
  EXPECT_NE(trace.find("std::logic_error: broken invariant\n"), std::string::npos);
  EXPECT_GT(std::count(trace.begin(), trace.end(), '\n'), 3) << "stack trace expected";

  // runTask has the same catcher.
  EXPECT_EQ(job.runTask(source.context(), "job.json", 1, progress).text(),
            "task 2 (func) failed unexpectedly: std::logic_error: broken invariant");
}

TEST_F(Loop, RunTaskRunsOneTaskOnce) {
  auto* restart = new FuncTask([](auto&, auto&) { return serv::ErrJobRestart; });
  job.addTask(testsupport::logTask("one"));
  job.addTask(std::unique_ptr<serv::Task>(restart));
  job.addTask(std::make_unique<FuncTask>([](auto&, auto&) { return base::Error("bad"); }));
  base::CancelSource source;
  auto ctx = source.context();

  EXPECT_FALSE(job.runTask(ctx, "job.json", 0, progress));
  EXPECT_EQ(progressCalls, 1);
  // Outside the loop there is no next pass to go to, so a restart ends runTask without an error.
  EXPECT_FALSE(job.runTask(ctx, "job.json", 1, progress));
  EXPECT_EQ(progressCalls, 1) << "a restart is not progress";
  // An index past the end or below 0 is ignored: no error, no row and no progress.
  EXPECT_FALSE(job.runTask(ctx, "job.json", 5, progress));
  EXPECT_FALSE(job.runTask(ctx, "job.json", -1, progress));
  EXPECT_EQ(progressCalls, 1);
  EXPECT_EQ(job.runTask(ctx, "job.json", 2, progress).text(), "bad");
  EXPECT_EQ(progressCalls, 2);
  // The rows are "one" and the error row for "bad"; the restart wrote none.
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(Loop, EmptyJobWaitsUntilStopped) {
  base::CancelSource source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    source.cancel();
  });
  // Without tasks run() must neither return at once nor fail; it goes on until the cancel after
  // 100 ms.
  EXPECT_TRUE(job.run(source.context(), "job.json", progress).is(serv::Canceled));
  stopper.join();
}

}  // namespace
