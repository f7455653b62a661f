#include "tasks/schedule.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "cron/cron.h"
#include "serv/job.h"
#include "tasks/scheduletimes.h"

namespace tasks {

namespace {

/// A signal that holds at most one firing; later ones are dropped until it
/// is taken. Shared with the firing threads, which may outlive the run.
class Event {
 public:
  void raise() {
    std::lock_guard lock(m_);
    raised_ = true;
    cv_.notify_all();
  }

  /// Waits for a firing; false when `ctx` is canceled first.
  bool wait(const base::Context& ctx) {
    std::unique_lock lock(m_);
    return cv_.wait(lock, ctx.token(), [this] { return raised_; });
  }

 private:
  std::mutex m_;
  std::condition_variable_any cv_;
  bool raised_ = false;
};

}  // namespace

std::vector<serv::Field> Schedule::fields() { return withHeader({{"Cron", &Cron}}); }

std::string Schedule::String() const {
  std::vector<std::string> captions;
  for (const std::string& expression : Cron.value_or(std::vector<std::string>{})) {
    captions.push_back(CronToTime(expression));
  }
  return fmt::format("{}", fmt::join(captions, ", "));
}

base::Error Schedule::Run(const base::Context& ctx, serv::Job& job) {
  // A new scheduler per run: firing times count from now and none is used twice.
  auto event = std::make_shared<Event>();
  cron::Cron scheduler;
  for (const std::string& expression : Cron.value_or(std::vector<std::string>{})) {
    if (base::Error err = scheduler.AddFunc(expression, [event] { event->raise(); }); err) {
      return err;
    }
  }
  scheduler.Start();  // stopped by its destructor on every way out
  if (!event->wait(ctx)) return serv::Canceled;
  job.Log("schedule", "", "");
  return {};
}

}  // namespace tasks
