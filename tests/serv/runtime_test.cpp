/*
 * Drives a serv::Runtime over a fresh job folder and checks what it loads, starts, stops, counts
 * and deletes. Jobs come either from JSON files through Preload or from tasks built in the test
 * and handed over by cache(). Run returns while the job goes on in a thread of its own, so the
 * tests wait for notifications with waitFor() before they look at errors, log rows and files. The
 * callback set in SetUp records these notifications in events, which the job threads and the test
 * share under mu.
 */
#include "serv/runtime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "fake_tasks.h"
#include "serv/joblock.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FuncTask;
using testsupport::TempDir;
using testsupport::writeFile;

// One call of the notify callback, with its arguments copied so that they outlast the call.
struct Event {
  serv::NotifyEvent event;
  std::string name;
  int count;
};

// A runtime over a fresh job folder that records every notification.
struct RuntimeFixture : ::testing::Test {
  TempDir home;
  std::string folder;
  std::unique_ptr<serv::Runtime> rt;
  // Guards events, which the callback fills from job threads while the test reads; cv wakes
  // waitFor after each new entry.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Event> events;

  void SetUp() override {
    testsupport::registerFakeKinds();
    ::setenv("VEMOSERVERDIR", home.str().c_str(), 1);
    ::setenv("VEMOSERVER_KEYFILE", (home / "machine.key").c_str(), 1);
    // The runtime derives its job folder from the environment variable set above. The same path is
    // built here so that tests can put files where Preload looks for them.
    folder = home / "Documents/vemoserver";
    std::filesystem::create_directories(folder);
    rt = std::make_unique<serv::Runtime>();
    rt->setNotify([this](serv::NotifyEvent e, const std::string& name, int count) {
      std::lock_guard lock(mu);
      events.push_back({e, name, count});
      cv.notify_all();
    });
  }

  // Counts what has arrived so far without waiting. It takes mu itself, so a caller that already
  // holds mu would deadlock.
  int count(serv::NotifyEvent e) {
    std::lock_guard lock(mu);
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [e](auto& ev) { return ev.event == e; }));
  }
  // n is the total since recording began, not the number of new events: a test that waits for a
  // second stop must pass 2. An event that came before the call counts too, so none is missed
  // between an action and the wait. Returns false when the limit runs out.
  bool waitFor(serv::NotifyEvent e, int n, std::chrono::seconds limit = 10s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] {
      return std::count_if(events.begin(), events.end(), [e](auto& ev) { return ev.event == e; }) >=
             n;
    });
  }
  // Moves the tasks into a new job and registers it under the name without a job file. The
  // returned pointer shares the job with the runtime, so a test can set its timing before Run or
  // read its log afterwards.
  std::shared_ptr<serv::Job> cache(const std::string& name,
                                   std::vector<std::unique_ptr<serv::Task>> tasks,
                                   bool stopOnError = false) {
    auto job = std::make_shared<serv::Job>();
    job->options.StopOnError = stopOnError;
    for (auto& t : tasks) job->addTask(std::move(t));
    rt->Update("", name, job);
    return job;
  }
};

// A braced list would have to copy its elements, which unique_ptr forbids, so each one is moved
// in. The fold runs from left to right, so the argument order becomes the task order.
template <typename... T>
std::vector<std::unique_ptr<serv::Task>> tasks(T... t) {
  std::vector<std::unique_ptr<serv::Task>> v;
  (v.push_back(std::move(t)), ...);
  return v;
}

TEST_F(RuntimeFixture, JobFolderAndPrefix) {
  EXPECT_EQ(rt->ConfigPath(), folder);
  EXPECT_EQ(rt->jobPrefix("orders.json"), folder + "/orders");
  EXPECT_EQ(rt->jobPrefix("plain"), folder + "/plain");
  // Only the .json ending is cut off: a.b.json keeps its inner dot, and a name without the ending
  // stays whole.
  EXPECT_EQ(rt->jobPrefix("a.b.json"), folder + "/a.b");

  ::unsetenv("VEMOSERVERDIR");
  ::setenv("USERPROFILE", "/profiles/op", 1);
  // With the first variable unset, the folder is derived from USERPROFILE.
  EXPECT_EQ(serv::jobFolder(), "/profiles/op/Documents/vemoserver");
  ::unsetenv("USERPROFILE");
}

TEST_F(RuntimeFixture, PreloadListsInByteOrderAndPassesOverBadFiles) {
  const std::string empty = R"({"Options":{},"Tasks":null})";
  // Capitals sort before small letters in byte order, so A.json precedes a.json. The ending is
  // matched by case, which leaves upper.JSON out.
  for (const char* name : {"b.json", "A.json", "a.json", "upper.JSON"})
    writeFile(folder + "/" + name, empty);
  ASSERT_FALSE(rt->Preload());
  auto list = rt->List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Script, "A.json");
  EXPECT_EQ(list[1].Script, "a.json");
  EXPECT_EQ(list[2].Script, "b.json");
  EXPECT_EQ(list[0].Job->prefix, folder + "/A");

  // Two bad files among good ones: the good ones load all the same, each
  // bad one keeps its error as its last error; the first is returned.
  writeFile(folder + "/a.json", R"({"Options":{"TaskTypes":["bogus"]},"Tasks":[{}]})");
  // The JSON breaks off in the middle. The wording after the file name is the parser's, so the
  // check below compares only the beginning of the text.
  writeFile(folder + "/c.json", R"({"Options":{"TaskTypes":[)");
  base::Error err = rt->Preload();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "(a.json) unable to load bogus");
  EXPECT_EQ(rt->LastError("a.json").text(), "(a.json) unable to load bogus");
  EXPECT_EQ(rt->LastError("c.json").text().rfind("(c.json) ", 0), 0u);
  EXPECT_TRUE(rt->Get("A.json"));
  // a.json had loaded in the first Preload; a reload that fails drops the earlier job instead of
  // keeping it.
  EXPECT_FALSE(rt->Get("a.json"));
  EXPECT_TRUE(rt->Get("b.json"));
  EXPECT_EQ(rt->List().size(), 2u);
  // The console lists the bad files too, without a job.
  auto states = rt->jobStates();
  // The order is A, a, b, c: two loaded jobs and two files known only by their error. That is why
  // index 1 is a.json.
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[1].name, "a.json");
  EXPECT_FALSE(states[1].loaded);
  EXPECT_EQ(states[1].job, nullptr);
  EXPECT_EQ(states[1].lastError, "(a.json) unable to load bogus");
  EXPECT_TRUE(states[2].loaded);
  ASSERT_TRUE(rt->jobStateOf("c.json"));
  EXPECT_FALSE(rt->jobStateOf("nosuch.json"));

  // Mended, the file loads and its old load error is gone.
  writeFile(folder + "/a.json", R"({"Options":{},"Tasks":null})");
  writeFile(folder + "/c.json", R"({"Options":{},"Tasks":null})");
  EXPECT_FALSE(rt->Preload());
  EXPECT_FALSE(rt->LastError("a.json"));
  EXPECT_EQ(rt->jobStates().size(), 4u);
  EXPECT_TRUE(rt->jobStateOf("a.json")->loaded);
}

// Passes, failures, the task in progress and the counts per task kind, as
// the console and the metrics read them.
TEST_F(RuntimeFixture, StatesCountPassesFailuresAndFiles) {
  // gate guards inside and release. They hold the last task still in its third run, so the
  // counters can be read at a known point in the middle of a pass.
  std::mutex gate;
  std::condition_variable gateCv;
  bool inside = false, release = false;
  int run = 0;
  auto counting = std::make_unique<FuncTask>([&](const base::Context&, serv::Job& job) {
    job.countFiles(2, 300);
    return base::Error();
  });
  // The counts per kind are kept under the task's Name, so the new name separates this task from
  // the other FuncTask.
  counting->Name = "copy";
  auto third = std::make_unique<FuncTask>([&](const base::Context& ctx, serv::Job&) {
    ++run;
    if (run == 1) return base::Error("disk full");  // the first pass fails
    if (run == 2) return base::Error();             // the second ends well
    std::unique_lock lock(gate);                    // the third waits here
    inside = true;
    gateCv.notify_all();
    gateCv.wait(lock, [&] { return release || ctx.canceled(); });
    return serv::Canceled;
  });
  third->Name = "wait";
  auto job =
      cache("s.json", tasks(testsupport::logTask("x"), std::move(counting), std::move(third)));
  // Has to be set before Run. The default pause of 10 s between passes would use up the whole wait
  // for the third pass.
  job->timing.passPause = 1ms;
  auto before = std::chrono::system_clock::now();
  rt->Run("s.json");
  {
    std::unique_lock lock(gate);
    ASSERT_TRUE(gateCv.wait_for(lock, 10s, [&] { return inside; }));
  }
  auto st = rt->jobStateOf("s.json");
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->running);
  // The index counts from 0, so the third task is 2. Both finished passes count, the failed one
  // included, and the second pass, which ended well, has not cleared "disk full".
  EXPECT_EQ(st->stats.taskIndex, 2);
  EXPECT_EQ(st->stats.taskName, "wait");
  EXPECT_EQ(st->stats.passes, 2);
  EXPECT_EQ(st->stats.failures, 1);
  EXPECT_EQ(st->lastError, "disk full");
  ASSERT_TRUE(st->stats.lastSuccess && st->stats.lastPassStart && st->stats.lastPassEnd);
  EXPECT_GE(*st->stats.lastSuccess, before);
  EXPECT_GE(*st->stats.lastPassStart, *st->stats.lastPassEnd) << "the third pass is running";

  auto kinds = rt->kindStates();
  // copy has run in all three passes: 3 times 2 files and 3 times 300 bytes. wait stands at 2
  // because a run is counted only when it returns.
  EXPECT_EQ(kinds["copy"].runs, 3);
  EXPECT_EQ(kinds["copy"].files, 6);
  EXPECT_EQ(kinds["copy"].bytes, 900);
  EXPECT_EQ(kinds["wait"].runs, 2);
  EXPECT_EQ(kinds["wait"].failures, 1);
  EXPECT_EQ(kinds["log"].runs, 3);
  std::int64_t inBuckets = 0;
  for (auto n : kinds["log"].buckets) inBuckets += n;
  // Each run falls into exactly one bucket, so the buckets add up to the number of runs.
  EXPECT_EQ(inBuckets, 3);

  {
    std::lock_guard lock(gate);
    release = true;
  }
  gateCv.notify_all();
  ASSERT_TRUE(waitFor(serv::NotifyStopped, 1));
  st = rt->jobStateOf("s.json");
  // An index of -1 means that no task is in progress. The canceled run of wait now counts as a run
  // but not as a failure.
  EXPECT_EQ(st->stats.taskIndex, -1);
  EXPECT_EQ(st->stats.passes, 2) << "a stopped pass is not counted";
  EXPECT_EQ(rt->kindStates()["wait"].runs, 3);
  EXPECT_EQ(rt->kindStates()["wait"].failures, 1);
}

TEST_F(RuntimeFixture, RunTwiceStartsOnceAndExitClearsTheError) {
  // The pause of one second keeps the job running while the second Run arrives; the exit task then
  // ends it.
  cache("j.json", tasks(testsupport::pauseTask(1), testsupport::exitTask()));
  rt->SetErr("j.json", base::Error("old"));
  {
    std::lock_guard lock(mu);
    // Drops what was recorded before the start, so that events.front() below is the first event
    // after Run.
    events.clear();
  }
  rt->Run("j.json");
  rt->Run("j.json");
  EXPECT_TRUE(rt->IsRunning("j.json"));
  ASSERT_TRUE(waitFor(serv::NotifyStopped, 1));
  EXPECT_EQ(count(serv::NotifyStarted), 1);
  EXPECT_FALSE(rt->IsRunning("j.json"));
  EXPECT_EQ(rt->RunningCount(), 0);
  EXPECT_FALSE(rt->LastError("j.json"));
  // Locked only now, because count() and waitFor() above take the same mutex.
  std::lock_guard lock(mu);
  EXPECT_EQ(events.front().event, serv::NotifyStarted);
  EXPECT_EQ(events.front().count, 1);
}

TEST_F(RuntimeFixture, StopOnErrorKeepsTheError) {
  // With the last argument true the first failure ends the job and its error stays, whereas an
  // exit or a stop clears it.
  cache("f.json",
        tasks(std::make_unique<FuncTask>([](auto&, auto&) { return base::Error("nope"); })), true);
  rt->Run("f.json");
  ASSERT_TRUE(waitFor(serv::NotifyStopped, 1));
  EXPECT_EQ(rt->LastError("f.json").text(), "nope");
  EXPECT_EQ(rt->List()[0].LastError, "nope");
}

TEST_F(RuntimeFixture, AnUnexpectedFailureEndsTheJobAndKeepsItsError) {
  // The return type has to be spelled out: a lambda that only throws would be deduced as void and
  // not fit FuncTask.
  auto job = cache("x.json", tasks(std::make_unique<FuncTask>([](auto&, auto&) -> base::Error {
                     throw std::runtime_error("out of range");
                   })));
  rt->Run("x.json");
  ASSERT_TRUE(waitFor(serv::NotifyStopped, 1)) << "the job ends without StopOnError";
  EXPECT_EQ(rt->LastError("x.json").text(),
            "task 1 (func) failed unexpectedly: std::runtime_error: out of range");
  EXPECT_EQ(job->LogView(10).size(), 1u) << "one ERROR FATAL row, no second pass";
}

TEST_F(RuntimeFixture, FailingJobPausesAndStopEndsThePauseAtOnce) {
  auto job =
      cache("f.json",
            tasks(std::make_unique<FuncTask>([](auto&, auto&) { return base::Error("again"); })));
  rt->Run("f.json");
  ASSERT_TRUE(waitFor(serv::NotifyError, 1));
  EXPECT_EQ(rt->LastError("f.json").text(), "again");
  // Without StopOnError the failure is reported while the job keeps running, so the stop below
  // hits the pause before the next pass.
  EXPECT_TRUE(rt->IsRunning("f.json"));
  auto start = std::chrono::steady_clock::now();
  rt->Stop("f.json");
  ASSERT_TRUE(waitFor(serv::NotifyStopped, 1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(rt->LastError("f.json")) << "a stopped job ends with its error cleared";
  EXPECT_EQ(job->LogView(10).size(), 1u) << "one error row per pass";
}

TEST_F(RuntimeFixture, RunTaskAndUnknownNames) {
  auto job = cache("t.json", tasks(testsupport::logTask("x"), testsupport::logTask("y")));
  // The index counts from 0, so only the second task runs, once, and the log holds the single row
  // "y".
  rt->RunTask("t.json", 1);
  ASSERT_TRUE(waitFor(serv::NotifyStopped, 1));
  auto rows = job->LogView(10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], "y");

  rt->Run("nosuch.json");
  rt->Stop("nosuch.json");
  EXPECT_EQ(rt->RunningCount(), 0);
  // Run and Stop on an unknown name do nothing; the one start is that of RunTask.
  EXPECT_EQ(count(serv::NotifyStarted), 1);
}

TEST_F(RuntimeFixture, RemoveRunningJobDeletesItsFiles) {
  // TaskTypes names the kind of each entry in Tasks by position. The pause of 600 s guarantees
  // that the job is still running when it is removed.
  writeFile(folder + "/r.json",
            R"({"Options":{"TaskTypes":["log","pause"]},"Tasks":[{"Text":"hi"},{"Seconds":600}]})");
  ASSERT_FALSE(rt->Preload());
  ASSERT_FALSE(rt->RunAll());
  // The log event shows that the first task has written its row, so the log file must exist by
  // now.
  ASSERT_TRUE(waitFor(serv::NotifyLog, 1));
  ASSERT_TRUE(std::filesystem::exists(folder + "/r.csv"));
  ASSERT_TRUE(std::filesystem::exists(folder + "/r.lock"));
  ASSERT_FALSE(rt->Remove("r.json"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/r.json"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/r.csv"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/r.lock"));
  EXPECT_FALSE(rt->Get("r.json"));
  // Remove also stops the job. The stop may be recorded before or after Remove returns, and
  // waitFor accepts both.
  ASSERT_TRUE(waitFor(serv::NotifyStopped, 1));
  EXPECT_FALSE(rt->Remove("r.json")) << "removing an unknown job is no error";
}

TEST_F(RuntimeFixture, JobRunsInOneRuntimeAtATime) {
  // A second runtime over the same folder stands for another process: each
  // opening of the lock file is a holder of its own.
  const std::string text =
      R"({"Options":{"TaskTypes":["log","pause"]},"Tasks":[{"Text":"hi"},{"Seconds":600}]})";
  writeFile(folder + "/j.json", text);
  ASSERT_FALSE(rt->Preload());
  serv::Runtime other;
  ASSERT_FALSE(other.Preload());
  // Shared with the other runtime's job threads, which may outlive the test.
  auto otherEvents = std::make_shared<std::vector<serv::NotifyEvent>>();
  auto otherMu = std::make_shared<std::mutex>();
  other.setNotify([otherEvents, otherMu](serv::NotifyEvent e, const std::string&, int) {
    std::lock_guard lock(*otherMu);
    otherEvents->push_back(e);
  });

  rt->Run("j.json");
  ASSERT_TRUE(waitFor(serv::NotifyLog, 1));
  other.Run("j.json");
  other.RunTask("j.json", 0);
  EXPECT_FALSE(other.IsRunning("j.json"));
  EXPECT_EQ(other.LastError("j.json").text(), "job is running in another process");
  EXPECT_TRUE(other.LastError("j.json").is(serv::ErrJobLocked));
  {
    std::lock_guard lock(*otherMu);
    // Run and RunTask were both refused, which gives one error event each.
    EXPECT_EQ(*otherEvents, (std::vector<serv::NotifyEvent>{serv::NotifyError, serv::NotifyError}))
        << "no start, only the error";
  }
  EXPECT_EQ(other.Get("j.json")->LogView(10).size(), 1u) << "only the first runtime ran it";

  // Saving the job file replaces it by a new file; the lock is not on it.
  ASSERT_FALSE(rt->Get("j.json")->SaveFile(folder + "/j.json"));
  // Still refused: the lock lies on j.lock, not on the job file that was just replaced.
  other.Run("j.json");
  EXPECT_FALSE(other.IsRunning("j.json"));

  // Once the job ends, the lock is free at once, in either runtime; a start
  // that gets it clears the earlier refusal.
  rt->Stop("j.json");
  ASSERT_TRUE(waitFor(serv::NotifyStopped, 1));
  other.Run("j.json");
  EXPECT_TRUE(other.IsRunning("j.json"));
  EXPECT_FALSE(other.LastError("j.json"));
  // The roles are now reversed: the other runtime holds the lock and this one is refused, even for
  // a single task.
  rt->RunTask("j.json", 0);
  EXPECT_EQ(rt->LastError("j.json").text(), "job is running in another process");
  other.Stop("j.json");
  // The other runtime's events do not reach cv, so its end is polled for, at most 10 s (200 times
  // 50 ms).
  for (int i = 0; i < 200 && other.IsRunning("j.json"); ++i) std::this_thread::sleep_for(50ms);
  rt->RunTask("j.json", 0);
  // The second stop, since the first one came from rt->Stop above; the refused RunTask added none.
  ASSERT_TRUE(waitFor(serv::NotifyStopped, 2));
  EXPECT_FALSE(rt->LastError("j.json"));
  // Both runtimes write to the same log file: one row from the first run here, one from the other
  // runtime and one from the last RunTask.
  EXPECT_EQ(rt->Get("j.json")->LogView(10).size(), 3u);
}

}  // namespace
