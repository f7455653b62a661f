// The task loop of a running job: passes over the tasks, control errors,
// error rows, the failure catcher and the error e-mail.
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <typeinfo>

#include "base/fd.h"
#include "base/proclog.h"
#include "base/timefmt.h"
#include "serv/job.h"
#include "serv/mail.h"

namespace serv {
namespace {

// Must be called inside a catch handler: the bare throw raises the exception in flight again so
// that its type can be read, and with none in flight it ends the process. A
// std::runtime_error("x") gives "std::runtime_error: x".
std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    int status = 0;
    char* type = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string text =
        fmt::format("{}: {}", status == 0 && type ? type : typeid(e).name(), e.what());
    // The demangled name is malloc'd, hence free; after a failed demangle the pointer is null and
    // free does nothing.
    std::free(type);
    return text;
  } catch (...) {
    return "unknown exception";
  }
}

std::string stackTrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    // backtrace_symbols returns null when it cannot allocate; the raw addresses are written
    // instead.
    out += symbols ? symbols[i] : fmt::format("{}", frames[i]);
    out += '\n';
  }
  // One block holds the array and its strings, so a single free releases both.
  std::free(symbols);
  return out;
}

}  // namespace

// Records an unexpected failure of the task at `index` (the exception in
// flight) and turns it into a failure that ends the job: the fatal row and
// trace, then, through the runtime, the last error and the error e-mail.
static base::Error catchFailure(Job& job, const std::string& name, std::size_t index,
                                const Task& task, const std::function<void()>& progress) {
  std::string what = describeCurrentException();
  base::plogf("({}) FATAL {}", name, what);
  job.Log("ERROR FATAL", what, "");
  std::string path = job.prefix + "_fatal.trace";
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd) {
    std::string text =
        base::jobLogStamp(job.timing.now()) + "\n" + what + "\n" + stackTrace() + "\n";
    [[maybe_unused]] ssize_t written = ::write(fd.get(), text.data(), text.size());
  }
  progress();
  return base::Error::wrap(
      fmt::format("task {} ({}) failed unexpectedly: {}", index + 1, task.TaskName(), what),
      ErrTaskFatal);
}

// Runs the task at `index` with the loop's logging and failure catcher;
// returns its error.
static base::Error runOne(const base::Context& ctx, Job& job, const std::string& name,
                          std::size_t index, const std::function<void()>& progress) {
  Task& task = *job.tasks[index];
  if (job.options.Verbose) {
    base::plogf("({}) Started: {}", name, task.TaskName());
    base::plogf("({}) {}", name, task.String());
  }
  if (job.monitor) job.monitor->taskStarted(static_cast<int>(index), task.TaskName());
  base::Error err;
  try {
    err = task.Run(ctx, job);
  } catch (...) {
    err = catchFailure(job, name, index, task, progress);
  }
  if (job.monitor) {
    job.monitor->taskEnded(err && !base::isCanceled(err) && !err.is(ErrJobRestart));
  }
  return err;
}

static void passEnded(Job& job, PassEnd how) {
  if (job.monitor) job.monitor->passEnded(how);
}

static base::Error reportFailure(Job& job, const std::string& name, const base::Error& err,
                                 const std::function<void()>& progress) {
  base::plogf("({}) {}", name, err.text());
  job.Log("ERROR", err.text(), "");
  progress();
  return err;
}

base::Error Job::run(const base::Context& ctx, const std::string& name,
                     const std::function<void()>& progress) {
  if (tasks.empty()) base::plogf("({}) Job has no tasks to run, empty task list", name);
  while (true) {
    if (monitor) monitor->passStarted();
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      base::Error err = runOne(ctx, *this, name, i, progress);
      if (!err) {
        progress();
        continue;
      }
      if (err.is(ErrJobRestart)) break;
      passEnded(*this, base::isCanceled(err) ? PassEnd::Stopped : PassEnd::Failed);
      if (base::isCanceled(err) || err.is(ErrTaskFatal)) return err;
      return reportFailure(*this, name, err, progress);
    }
    passEnded(*this, PassEnd::Done);
    if (!ctx.sleepFor(timing.passPause)) return Canceled;
  }
}

base::Error Job::runTask(const base::Context& ctx, const std::string& name, std::int64_t index,
                         const std::function<void()>& progress) {
  if (tasks.empty()) base::plogf("({}) Job has no tasks to run, empty task list", name);
  if (index < 0 || index >= static_cast<std::int64_t>(tasks.size())) return {};
  base::Error err = runOne(ctx, *this, name, static_cast<std::size_t>(index), progress);
  if (!err) {
    progress();
    return {};
  }
  if (err.is(ErrJobRestart)) return {};
  if (base::isCanceled(err) || err.is(ErrTaskFatal)) return err;
  return reportFailure(*this, name, err, progress);
}

void Job::sendErr(const base::Context& ctx, const base::Error&) {
  if (!options.EmailOnError) return;
  int hour = base::localTime(timing.now()).tm_hour;
  if (hour == lastEmailHour) return;
  // Set before sending, so a failed mail is not tried again within the hour: errors at 14:05 and
  // 14:50 make one attempt, the next at 15:01 another.
  lastEmailHour = hour;
  base::ignoreError(sendPlainMail(ctx, options.Server, options.Addr, options.Password, options.To,
                                  options.Subject, options.Body),
                    "a failing error e-mail must not become another job error");
}

}  // namespace serv
