/*
 * Counts passes, task runs and handled files under mutexes, so a job's thread can record while
 * other threads read copies. JobMonitor follows one job and remembers its task in progress; when
 * that task ends or reports files, the figures go on to the KindMonitor that jobs share.
 * JobMonitor releases its own lock before that call, so the two locks are never held together.
 */
#include "serv/monitor.h"

#include <algorithm>

namespace serv {

void KindMonitor::taskEnded(const std::string& kind, std::chrono::steady_clock::duration took,
                            bool failed) {
  double seconds = std::chrono::duration<double>(took).count();
  // Finds the first bound not below the duration: 0.05 s falls in bucket 1, 0.3 s in bucket 3, and
  // 4000 s in the extra bucket 12.
  auto bucket = std::lower_bound(kDurationBuckets.begin(), kDurationBuckets.end(), seconds) -
                kDurationBuckets.begin();
  std::lock_guard lock(mu_);
  KindStats& k = kinds_[kind];
  ++k.runs;
  k.failures += failed;
  k.seconds += seconds;
  ++k.buckets[static_cast<std::size_t>(bucket)];
}

void KindMonitor::addFiles(const std::string& kind, std::int64_t files, std::int64_t bytes) {
  std::lock_guard lock(mu_);
  KindStats& k = kinds_[kind];
  k.files += files;
  k.bytes += bytes;
}

std::map<std::string, KindStats> KindMonitor::snapshot() const {
  std::lock_guard lock(mu_);
  return kinds_;
}

void JobMonitor::passStarted() {
  std::lock_guard lock(mu_);
  stats_.lastPassStart = std::chrono::system_clock::now();
}

void JobMonitor::passEnded(PassEnd how) {
  auto now = std::chrono::system_clock::now();
  std::lock_guard lock(mu_);
  stats_.lastPassEnd = now;
  // A stopped pass leaves only its end time; it counts neither as a pass nor as a success.
  if (how == PassEnd::Stopped) return;
  ++stats_.passes;
  if (how == PassEnd::Done) stats_.lastSuccess = now;
}

void JobMonitor::taskStarted(int index, const std::string& kind) {
  std::lock_guard lock(mu_);
  stats_.taskIndex = index;
  stats_.taskName = kind;
  taskStart_ = std::chrono::steady_clock::now();
}

void JobMonitor::taskEnded(bool failed) {
  std::string kind;
  std::chrono::steady_clock::duration took;
  {
    std::lock_guard lock(mu_);
    if (stats_.taskIndex < 0) return;
    kind = std::move(stats_.taskName);
    took = std::chrono::steady_clock::now() - taskStart_;
    stats_.taskIndex = -1;
    // A moved-from string has no specified content, and addFiles takes an empty name to mean that
    // no task is running.
    stats_.taskName.clear();
    stats_.failures += failed;
  }
  kinds_->taskEnded(kind, took, failed);
}

void JobMonitor::addFiles(std::int64_t files, std::int64_t bytes) {
  std::string kind;
  {
    std::lock_guard lock(mu_);
    kind = stats_.taskName;
  }
  if (kind.empty()) return;  // not inside the task loop
  kinds_->addFiles(kind, files, bytes);
}

JobStats JobMonitor::snapshot() const {
  std::lock_guard lock(mu_);
  return stats_;
}

}  // namespace serv
