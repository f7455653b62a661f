#include "cron/cron.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "base/proclog.h"
#include "cron/parser.h"

namespace cron {

namespace {

// Ascending by Next, entries without a next time last.
bool byTime(const Entry& a, const Entry& b) {
  if (isZero(a.Next)) return false;
  if (isZero(b.Next)) return true;
  return a.Next < b.Next;
}

void runJob(const std::shared_ptr<Job>& job) {
  // A failing job must not take the process down with it.
  try {
    job->Run();
  } catch (const std::exception& e) {
    base::plogf("cron: job failed: {}", e.what());
  } catch (...) {
    base::plog("cron: job failed");
  }
}

void startJob(std::shared_ptr<Job> job) {
  try {
    std::thread([job = std::move(job)] { runJob(job); }).detach();
  } catch (const std::system_error& e) {
    base::plogf("cron: cannot start job: {}", e.what());
  }
}

}  // namespace

Cron::Cron(Clock& clock) : clock_(clock) {}

Cron::~Cron() { Stop(); }

base::Error Cron::AddJob(std::string_view spec, std::shared_ptr<cron::Job> job) {
  auto schedule = Parse(spec);
  if (!schedule) return schedule.error();
  Schedule(std::move(*schedule), std::move(job));
  return {};
}

base::Error Cron::AddFunc(std::string_view spec, std::function<void()> fn) {
  return AddJob(spec, std::make_shared<FuncJob>(std::move(fn)));
}

void Cron::Schedule(std::shared_ptr<cron::Schedule> schedule, std::shared_ptr<cron::Job> job) {
  std::lock_guard lock(mu_);
  Entry entry{std::move(schedule), ZeroTime, ZeroTime, std::move(job)};
  if (running_) {
    // From the clock, not from the loop's last wake-up: a stale start would
    // fire a burst of times that passed before the entry existed.
    entry.Next = entry.Schedule->Next(clock_.now());
    entries_.push_back(std::move(entry));
    sortEntries();
    changed_ = true;
    cv_.notify_all();
    return;
  }
  entries_.push_back(std::move(entry));
}

std::vector<Entry> Cron::Entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

void Cron::Start() {
  std::lock_guard lock(mu_);
  if (running_) return;
  // Computed here rather than on the loop's thread, so that entries read
  // right after Start already show their first firing.
  const Time now = clock_.now();
  for (Entry& e : entries_) e.Next = e.Schedule->Next(now);
  sortEntries();
  running_ = true;
  stopping_ = false;
  loop_ = std::thread(&Cron::run, this);
}

void Cron::Stop() {
  {
    std::lock_guard lock(mu_);
    if (!running_) return;
    stopping_ = true;
  }
  cv_.notify_all();
  loop_.join();
  std::lock_guard lock(mu_);
  running_ = false;
}

void Cron::sortEntries() { std::stable_sort(entries_.begin(), entries_.end(), byTime); }

void Cron::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    sortEntries();
    const Time effective = entries_.empty() || isZero(entries_.front().Next)
                               ? clock_.now() + std::chrono::years(10)
                               : entries_.front().Next;
    changed_ = false;
    clock_.waitUntil(lock, cv_, effective, [this] { return stopping_ || changed_; });
    if (stopping_ || changed_) continue;
    if (clock_.now() >= effective) fire(effective);
  }
}

// Starts every entry due at `effective` and moves it to its following time.
// The following time counts from `effective`, not from the clock, so a late
// wake-up catches up on the missed times one by one.
void Cron::fire(Time effective) {
  for (Entry& e : entries_) {
    if (e.Next != effective) break;
    startJob(e.Job);
    e.Prev = e.Next;
    e.Next = e.Schedule->Next(effective);
  }
}

}  // namespace cron
