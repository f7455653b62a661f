#pragma once

// serv: the job runtime. Jobs, their options and job files (job.h: Job,
// LoadFile), the task interface and the registry of task kinds (task.h:
// Task, TaskRecord; registry.h), the task loop (taskloop.cpp), the job lock
// (joblock.h), the error e-mail (mail.h), the counts of what jobs do
// (monitor.h) and the runtime that loads, starts and stops jobs and reports
// their state (this header: Runtime). It knows no task kind and no domain
// module: src/tasks registers the kinds.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "serv/job.h"
#include "serv/monitor.h"

namespace serv {

/// State changes reported through Runtime::Notify.
enum NotifyEvent : int {
  NotifyStarted = 0,
  NotifyStopped = 1,
  NotifyLog = 2,
  NotifyError = 3,
};

/// One row of Runtime::List.
struct ScriptJob {
  using JobPtr = std::shared_ptr<serv::Job>;
  std::string Script;
  std::string LastError;
  bool Running = false;
  JobPtr Job;
};

/// One job as the service's console shows it: a cached job, or a job file
/// that failed to load (no `Job`, its load error as the last error).
struct JobState {
  std::string name;
  bool loaded = true;
  bool running = false;
  std::string lastError;
  JobStats stats;
  std::shared_ptr<serv::Job> job;
};

/// Name of the job folder below Documents.
inline constexpr const char* DefaultPath = "vemoserver";

/// The job folder: $VEMOSERVERDIR (else the profile folder) joined with
/// Documents and DefaultPath.
std::string jobFolder();

/// Registry and launcher of jobs: the job cache, the running jobs with their
/// cancellations, each job's last error, and one state-change callback.
class Runtime {
 public:
  using NotifyFunc = std::function<void(NotifyEvent, const std::string&, int)>;

  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// Replaces the state-change callback; call before loading jobs. The
  /// callback must not call back into the runtime for NotifyStarted.
  void setNotify(NotifyFunc notify);

  const std::string& ConfigPath() const;
  std::string FullPath(const std::string& name) const;

  /// Loads every job file of the folder into a fresh cache. A file that
  /// fails to load is left out, its error written to the process log and
  /// kept as its last error, and the others load all the same; returns the
  /// first such error.
  [[nodiscard]] base::Error Preload();
  std::shared_ptr<Job> Get(const std::string& name) const;
  std::vector<ScriptJob> List() const;
  void Update(const std::string& oldName, const std::string& name, std::shared_ptr<Job> job);
  [[nodiscard]] base::Error Remove(const std::string& name);

  /// Starts the whole job on a thread of its own unless it already runs.
  void Run(const std::string& name);
  /// Runs the task at `index` of the job once on a thread of its own.
  void RunTask(const std::string& name, std::int64_t index);
  [[nodiscard]] base::Error RunAll();
  void Stop(const std::string& name);
  void StopAll();

  bool IsRunning(const std::string& name) const;
  int RunningCount() const;
  base::Error LastError(const std::string& name) const;
  void SetErr(const std::string& name, const base::Error& err);

  /// Every cached job and every job file that failed to load, by name, with
  /// what it did; read under the runtime's lock.
  std::vector<JobState> jobStates() const;
  /// The state of one job, or nullopt when the name is neither.
  std::optional<JobState> jobStateOf(const std::string& name) const;
  /// The counts of every task kind that has run.
  std::map<std::string, KindStats> kindStates() const;

  std::string jobPrefix(const std::string& name) const;
  /// Base names of the "*.json" files of the job folder in byte order.
  std::vector<std::string> glob() const;

 private:
  struct State;
  void start(const std::string& name, std::int64_t index, bool single);
  std::shared_ptr<State> state_;
};

}  // namespace serv
