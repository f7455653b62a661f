#pragma once

// What the jobs did, counted as they run, for the service's console and
// metrics: per job its passes, failures and the task in progress; per task
// kind the runs, failures, files, bytes and durations. The task loop and the
// tasks record; readers take snapshots.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace serv {

/// Upper bounds in seconds of the task-duration histogram's buckets; a last
/// bucket without bound follows.
inline constexpr std::array<double, 12> kDurationBuckets = {0.01, 0.05, 0.1, 0.5, 1,   5,
                                                            10,   30,   60,  300, 900, 3600};

/// Counts of one task kind over all jobs.
struct KindStats {
  std::int64_t runs = 0;
  std::int64_t failures = 0;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  double seconds = 0;
  /// Runs per duration bucket (not cumulative); the last has no bound.
  std::array<std::int64_t, kDurationBuckets.size() + 1> buckets{};
};

/// What one job did since the process started.
struct JobStats {
  using Time = std::chrono::system_clock::time_point;
  std::int64_t passes = 0;    ///< passes that ran to their end, failed or not
  std::int64_t failures = 0;  ///< task failures
  std::optional<Time> lastPassStart;
  std::optional<Time> lastPassEnd;
  std::optional<Time> lastSuccess;  ///< end of the last pass without a failure
  int taskIndex = -1;               ///< position of the task in progress; -1 when none
  std::string taskName;             ///< its kind keyword
};

/// The counts of every task kind; shared by the jobs of one runtime.
class KindMonitor {
 public:
  void taskEnded(const std::string& kind, std::chrono::steady_clock::duration took, bool failed);
  void addFiles(const std::string& kind, std::int64_t files, std::int64_t bytes);
  std::map<std::string, KindStats> snapshot() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, KindStats> kinds_;
};

/// How a pass ended.
enum class PassEnd { Done, Failed, Stopped };

/// The counts of one job. The runtime keeps one per job name, across
/// reloads of its job file; the job's thread records, anyone reads.
class JobMonitor {
 public:
  explicit JobMonitor(std::shared_ptr<KindMonitor> kinds) : kinds_(std::move(kinds)) {}

  void passStarted();
  void passEnded(PassEnd how);
  void taskStarted(int index, const std::string& kind);
  /// Ends the task in progress, if any.
  void taskEnded(bool failed);
  /// Files and bytes that the task in progress handled.
  void addFiles(std::int64_t files, std::int64_t bytes);
  JobStats snapshot() const;

 private:
  std::shared_ptr<KindMonitor> kinds_;
  mutable std::mutex mu_;
  JobStats stats_;
  std::chrono::steady_clock::time_point taskStart_;
};

}  // namespace serv
