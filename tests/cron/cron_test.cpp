/*
 * Drives the scheduler with a clock the test moves by hand, so that firing times are exact and no
 * test waits for real minutes. The scheduler's loop sleeps in ManualClock::waitUntil, advance
 * moves the time and wakes it, and jobs that fall due raise a Counter on which the test waits.
 * Firing times are read back through Entries. Two tests use the machine's clock instead, to show
 * that Stop returns promptly.
 */
#include "cron/cron.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tz.h"

namespace {

using namespace std::chrono_literals;
using cron::Time;
using crontest::utc;

/// A clock that moves only when the test moves it.
class ManualClock : public cron::Clock {
 public:
  explicit ManualClock(Time start) : now_(start) {}

  Time now() const override {
    std::lock_guard g(m_);
    return now_;
  }

  // Remembers the caller's mutex and condition so that advance can wake it; the caller holds lock.
  // Both must outlive later calls of advance.
  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Time deadline,
                 const std::function<bool()>& wake) override {
    {
      // Held only for this block: the condition below calls now, which locks m_ again, and a
      // std::mutex must not be locked twice by one thread.
      std::lock_guard g(m_);
      waiterMutex_ = lock.mutex();
      waiterCv_ = &cv;
    }
    cv.wait(lock, [&] { return wake() || now() >= deadline; });
  }

  void advance(std::chrono::nanoseconds d) {
    std::mutex* mutex;
    std::condition_variable* cv;
    {
      // m_ is let go before the waiter's mutex is taken. waitUntil takes them the other way round,
      // so holding both here could deadlock.
      std::lock_guard g(m_);
      now_ += d;
      mutex = waiterMutex_;
      cv = waiterCv_;
    }
    // Null while nobody has waited yet; the moved time is then seen by the first check in
    // waitUntil.
    if (mutex) {
      // With the waiter's mutex held, the notice cannot fall between its check of the time and its
      // sleep, where it would be lost.
      std::lock_guard g(*mutex);
      cv->notify_all();
    }
  }

 private:
  mutable std::mutex m_;
  Time now_;
  std::mutex* waiterMutex_ = nullptr;
  std::condition_variable* waiterCv_ = nullptr;
};

/// Counts runs of a job and lets the test wait for a number of them. Jobs
/// run on detached threads, so they share the count rather than borrow it.
class Counter {
 public:
  std::function<void()> job() const {
    // The copied pointer keeps the shared state alive for a job that outlasts the test.
    return [state = state_] {
      std::lock_guard g(state->m);
      ++state->runs;
      state->cv.notify_all();
    };
  }
  /// True when `n` runs happened within a few seconds.
  bool waitFor(int n) const {
    std::unique_lock lock(state_->m);
    return state_->cv.wait_for(lock, 10s, [&] { return state_->runs >= n; });
  }
  int runs() const {
    std::lock_guard g(state_->m);
    return state_->runs;
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    int runs = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class CronTest : public ::testing::Test {
 protected:
  // Fixes the local zone for each test, so that schedules in local time agree with the times utc
  // gives.
  crontest::ScopedTz tz{"UTC0"};
};

TEST_F(CronTest, EntriesCollectedWhileStoppedAndBadSpecAddsNothing) {
  ManualClock clock(utc(2026, 6, 1, 10, 0, 0));
  cron::Cron c(clock);
  Counter counter;
  EXPECT_FALSE(c.AddFunc("@hourly", counter.job()));
  base::Error err = c.AddFunc("* * * *", counter.job());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "Expected 5 or 6 fields, found 4: * * * *");

  auto entries = c.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(cron::isZero(entries[0].Next));
  EXPECT_TRUE(cron::isZero(entries[0].Prev));
  EXPECT_NE(entries[0].Schedule, nullptr);
  EXPECT_NE(entries[0].Job, nullptr);
}

TEST_F(CronTest, StartComputesFirstFiringsAndOrdersEntries) {
  ManualClock clock(utc(2026, 6, 1, 10, 0, 30));
  cron::Cron c(clock);
  Counter counter;
  ASSERT_FALSE(c.AddFunc("@hourly", counter.job()));
  ASSERT_FALSE(c.AddFunc("0 0 0 30 2 *", counter.job()));  // never
  ASSERT_FALSE(c.AddFunc("0 * * * * *", counter.job()));
  c.Start();

  // Sorted by next firing: 10:01:00, 11:00:00, and last the entry for 30 February, whose next time
  // stays zero.
  auto entries = c.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Next, utc(2026, 6, 1, 10, 1, 0));
  EXPECT_EQ(entries[1].Next, utc(2026, 6, 1, 11, 0, 0));
  EXPECT_TRUE(cron::isZero(entries[2].Next));
  c.Stop();
  EXPECT_EQ(counter.runs(), 0);
}

TEST_F(CronTest, LateWakeUpFiresEveryMissedTimeOnce) {
  ManualClock clock(utc(2026, 6, 1, 10, 0, 0, 500));
  cron::Cron c(clock);
  Counter everySecond, everyOther;
  ASSERT_FALSE(c.AddFunc("* * * * * *", everySecond.job()));
  ASSERT_FALSE(c.AddFunc("*/2 * * * * *", everyOther.job()));
  c.Start();

  clock.advance(5s);  // now 10:00:05.5; 10:00:01 to 10:00:05 were missed
  ASSERT_TRUE(everySecond.waitFor(5));
  ASSERT_TRUE(everyOther.waitFor(2));

  auto entries = c.Entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) {
    // Both go on at 10:00:06, the next second and also the next even one.
    EXPECT_EQ(e.Next, utc(2026, 6, 1, 10, 0, 6));
  }
  c.Stop();
  EXPECT_EQ(everySecond.runs(), 5);
  EXPECT_EQ(everyOther.runs(), 2);
}

TEST_F(CronTest, EntriesDueTogetherRunOnThreadsOfTheirOwn) {
  ManualClock clock(utc(2026, 6, 1, 10, 0, 0));
  cron::Cron c(clock);
  // Each job waits for the other to start: run one after the other on one
  // thread, neither would see both.
  Counter started, sawBoth;
  // The copied Counters share their counts with the ones outside. Each job reports itself first
  // and then waits for two arrivals.
  auto job = [started, sawBoth, arrive = started.job(), seen = sawBoth.job()] {
    arrive();
    if (started.waitFor(2)) seen();
  };
  ASSERT_FALSE(c.AddFunc("0 * * * * *", job));
  ASSERT_FALSE(c.AddFunc("0 */1 * * * *", job));
  c.Start();
  clock.advance(60s);

  EXPECT_TRUE(sawBoth.waitFor(2));
  c.Stop();
}

TEST_F(CronTest, EntryAddedWhileRunningStartsFromTheCurrentTime) {
  ManualClock clock(utc(2026, 6, 1, 10, 0, 0));
  cron::Cron c(clock);
  Counter hourly, minutely;
  ASSERT_FALSE(c.AddFunc("@hourly", hourly.job()));
  c.Start();
  // Moves to 10:30, so a first firing at 10:31 shows that @every 1m counts from the time it was
  // added.
  clock.advance(30min);

  ASSERT_FALSE(c.AddFunc("@every 1m", minutely.job()));
  auto entries = c.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Next, utc(2026, 6, 1, 10, 31, 0));
  EXPECT_EQ(entries[1].Next, utc(2026, 6, 1, 11, 0, 0));

  clock.advance(1min);
  ASSERT_TRUE(minutely.waitFor(1));
  entries = c.Entries();
  EXPECT_EQ(entries[0].Prev, utc(2026, 6, 1, 10, 31, 0));
  EXPECT_EQ(entries[0].Next, utc(2026, 6, 1, 10, 32, 0));
  c.Stop();
  EXPECT_EQ(minutely.runs(), 1);
  EXPECT_EQ(hourly.runs(), 0);
}

TEST_F(CronTest, FailingJobDoesNotStopLaterFirings) {
  ManualClock clock(utc(2026, 6, 1, 10, 0, 0));
  cron::Cron c(clock);
  Counter counter;
  auto count = counter.job();
  ASSERT_FALSE(c.AddFunc("* * * * * *", [count] {
    count();
    // Thrown after counting, so the second run below shows that the loop outlived the failure.
    throw std::runtime_error("boom");
  }));
  c.Start();
  clock.advance(1s);
  ASSERT_TRUE(counter.waitFor(1));
  clock.advance(1s);
  ASSERT_TRUE(counter.waitFor(2));
  c.Stop();
}

TEST_F(CronTest, StopEndsTheLoopPromptlyAndLeavesRunningJobsAlone) {
  cron::Cron c;  // the machine's clock
  std::promise<void> release;
  // Shared, because a job may start each second and every one of them waits for the same release.
  std::shared_future<void> released = release.get_future().share();
  Counter counter;
  auto count = counter.job();
  ASSERT_FALSE(c.AddFunc("* * * * * *", [count, released] {
    count();
    released.wait();
  }));
  ASSERT_FALSE(c.AddFunc("@yearly", [] {}));
  c.Start();
  ASSERT_TRUE(counter.waitFor(1));  // a job is now blocked

  // On a thread of its own, so that a Stop that waited for the blocked job shows up as a timeout
  // after 5 s.
  auto stopped = std::async(std::launch::async, [&] { c.Stop(); });
  EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
  release.set_value();
  stopped.get();

  // Stopped: a second Stop does nothing, and the scheduler starts again.
  c.Stop();
  const int runsBefore = counter.runs();
  c.Start();
  EXPECT_TRUE(counter.waitFor(runsBefore + 1));
  c.Stop();
}

TEST_F(CronTest, IdleSchedulerStopsPromptly) {
  cron::Cron c;
  c.Start();
  c.Start();  // already running: no second loop
  auto stopped = std::async(std::launch::async, [&] { c.Stop(); });
  EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
}

}  // namespace
