#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "serv/monitor.h"
#include "serv/task.h"

namespace serv {

/// Job options, in job-file member order.
struct Options {
  bool Verbose = false;
  bool StopOnError = false;
  bool EmailOnError = false;
  std::string Server;
  std::string Addr;
  std::string Password;
  std::string To;
  std::string Subject;
  std::string Body;
  StringList TaskTypes;

  std::vector<Field> fields();
};

/// The pause after a pass and after a failed run before the next one.
inline constexpr std::chrono::seconds kPassPause{10};

/// The waits and the clock of a job's task loop; tests shorten the pause
/// and set the clock instead of sleeping.
struct Timing {
  std::chrono::steady_clock::duration passPause = kPassPause;
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
};

/// One job: its options and its ordered tasks, loaded from one job file.
class Job {
 public:
  Options options;
  std::vector<std::unique_ptr<Task>> tasks;
  /// True while the task list was never filled; such a list is written as null.
  bool tasksNull = true;
  /// Job folder joined with the job name minus its extension.
  std::string prefix;
  /// Hour of the day of the last error e-mail; -1 while none was sent.
  int lastEmailHour = -1;
  Timing timing;
  /// What the job did, for the service's console and metrics; set by the
  /// runtime, null for a job used without one.
  std::shared_ptr<JobMonitor> monitor;

  /// Appends a task (the list then counts as filled).
  void addTask(std::unique_ptr<Task> task);

  /// Writes the job in job-file form to `out`.
  [[nodiscard]] base::Error Save(std::string& out);
  /// Replaces the job file at `path` with the job; the old file stays whole
  /// until the new one is complete.
  [[nodiscard]] base::Error SaveFile(const std::string& path);

  /// Appends one row to the job's log file; a failure goes to the process log.
  void Log(std::string_view message, std::string_view file, std::string_view newFile);
  /// Counts files and bytes that the running task handled; tasks that move,
  /// send, split or translate files call it as they go.
  void countFiles(std::int64_t files, std::int64_t bytes);
  /// The last `limit` rows of the job's log, newest first.
  std::vector<std::vector<std::string>> LogView(int limit) const;
  /// Deletes the job's log file; a failure is ignored.
  void ClearLog() const;

  /// Runs the whole job pass after pass; returns only with an error.
  [[nodiscard]] base::Error run(const base::Context& ctx, const std::string& name,
                                const std::function<void()>& progress);
  /// Runs the task at `index` once.
  [[nodiscard]] base::Error runTask(const base::Context& ctx, const std::string& name,
                                    std::int64_t index, const std::function<void()>& progress);
  /// Sends the job's error e-mail, at most once per hour of the day.
  void sendErr(const base::Context& ctx, const base::Error& err);
};

/// Reads a job from the job file at `path`.
[[nodiscard]] base::Result<std::unique_ptr<Job>> LoadFile(const std::string& path);

/// A new task UID: a time-based UUID in its 36-character text form.
std::string GenUUID();

}  // namespace serv
