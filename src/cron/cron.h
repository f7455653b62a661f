#pragma once

// cron: cron expressions with a seconds field and descriptors, and the
// scheduler that runs functions at their times, for the schedule task. Cron
// (this header), Parse and Schedule (parser.h, schedule.h), the Clock that
// times it and that tests drive by hand (clock.h), parseDuration
// (duration.h). It knows no job: it uses base only.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "cron/clock.h"
#include "cron/schedule.h"

namespace cron {

/// Work the scheduler starts at each firing time.
class Job {
 public:
  virtual ~Job() = default;
  /// Runs on a thread of its own; firings of one entry may overlap.
  virtual void Run() = 0;
};

/// Adapts a plain function to Job.
class FuncJob final : public Job {
 public:
  explicit FuncJob(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Run() override { fn_(); }

 private:
  std::function<void()> fn_;
};

/// One scheduled job with its next and previous firing times.
struct Entry {
  std::shared_ptr<cron::Schedule> Schedule;
  /// ZeroTime while there is none.
  Time Next;
  /// ZeroTime while it never ran.
  Time Prev;
  std::shared_ptr<cron::Job> Job;
};

/// Fires each entry's job on a new thread at the times its schedule yields.
/// A loop that wakes late fires every missed time once, in order.
class Cron {
 public:
  /// A stopped scheduler without entries, timed by `clock`.
  explicit Cron(Clock& clock = systemClock());
  /// Stops the loop; jobs already started run on.
  ~Cron();
  Cron(const Cron&) = delete;
  Cron& operator=(const Cron&) = delete;

  /// Parses `spec` and adds an entry for `job`; a bad spec adds nothing.
  [[nodiscard]] base::Error AddJob(std::string_view spec, std::shared_ptr<cron::Job> job);
  /// AddJob with `fn` as the job.
  [[nodiscard]] base::Error AddFunc(std::string_view spec, std::function<void()> fn);
  /// Adds an entry for an already built schedule. While running, its first
  /// firing is the first one after the current time.
  void Schedule(std::shared_ptr<cron::Schedule> schedule, std::shared_ptr<cron::Job> job);

  /// Copies of all entries, ordered by next firing while running.
  std::vector<Entry> Entries() const;

  /// Starts the loop on a new thread; does nothing while running.
  void Start();
  /// Ends the loop and waits for it; does nothing while stopped.
  void Stop();

 private:
  void run();
  void sortEntries();
  void fire(Time effective);

  Clock& clock_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Entry> entries_;
  bool running_ = false;
  bool stopping_ = false;
  bool changed_ = false;  // an entry was added while running
  std::thread loop_;
};

}  // namespace cron
