/*
 * Loads job files into a cache, runs each started job on a detached thread and keeps track of
 * running jobs, last errors and counts. The maps live in one State under its mutex, shared with
 * the threads so that they can finish after the Runtime is gone. A job must be cached by Preload
 * or Update before it can start. start() then takes the job's file lock, enters the job in `jobs`
 * and launches runJob(), which releases the lock and removes the entry at its end. Stopping only
 * cancels; the thread winds down by itself.
 */
#include "serv/runtime.h"

#include <dirent.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include "base/proclog.h"
#include "serv/joblock.h"

namespace serv {

// Shared with the job threads, which may outlive the Runtime object.
struct Runtime::State {
  // Set once in the constructor and read without the lock, so it must not change later.
  std::string configPath;
  mutable std::mutex mu;
  std::map<std::string, std::shared_ptr<Job>> cache;
  // An entry means the job is running; start() adds it and runJob() erases it as the thread ends.
  std::map<std::string, base::CancelSource> jobs;
  std::map<std::string, base::Error> lastErr;
  std::set<std::string> loadFailed;  // job files that did not load
  std::shared_ptr<KindMonitor> kinds = std::make_shared<KindMonitor>();
  std::map<std::string, std::shared_ptr<JobMonitor>> monitors;  // kept across reloads
  // Does nothing by default, so callers invoke it without a test; a replacement must be callable
  // too.
  NotifyFunc notify = [](NotifyEvent, const std::string&, int) {};

  int running() const { return static_cast<int>(jobs.size()); }

  // Caches `job` under `name` with its monitor; call with `mu` held.
  void cacheJob(const std::string& name, std::shared_ptr<Job> job) {
    // The monitor belongs to the name, not to the Job object, so a reloaded job goes on counting
    // where the old one was.
    auto& monitor = monitors[name];
    if (!monitor) monitor = std::make_shared<JobMonitor>(kinds);
    job->monitor = monitor;
    loadFailed.erase(name);
    cache[name] = std::move(job);
  }

  // The state of a cached or failed job; call with `mu` held.
  JobState stateOf(const std::string& name, const std::shared_ptr<Job>& job) const {
    JobState st;
    st.name = name;
    st.loaded = job != nullptr;
    st.running = jobs.count(name) > 0;
    if (auto err = lastErr.find(name); err != lastErr.end()) st.lastError = err->second.text();
    if (auto m = monitors.find(name); m != monitors.end()) st.stats = m->second->snapshot();
    st.job = job;
    return st;
  }

  // Call without `mu` held, as it is not recursive. An empty `err` clears the entry. The callback
  // runs after the lock is released and may query the runtime.
  void setErr(const std::string& name, const base::Error& err) {
    int count;
    {
      std::lock_guard lock(mu);
      if (err)
        lastErr[name] = err;
      else
        lastErr.erase(name);
      count = running();
    }
    notify(NotifyError, name, count);
  }

  void runJob(const std::string& name, const base::Context& ctx, base::FileLock held,
              std::int64_t index, bool single);
};

// An empty variable counts as unset. With VEMOSERVERDIR=/srv the result is
// /srv/Documents/vemoserver; with no variable set it is /Documents/vemoserver.
std::string jobFolder() {
  const char* dir = std::getenv("VEMOSERVERDIR");
  std::string base = dir && *dir ? dir : "";
  if (base.empty()) {
    const char* profile = std::getenv("USERPROFILE");
    if (!profile || !*profile) profile = std::getenv("HOME");
    base = profile ? profile : "";
  }
  return base + "/Documents/" + DefaultPath;
}

Runtime::Runtime() : state_(std::make_shared<State>()) { state_->configPath = jobFolder(); }

// Running jobs keep the shared state alive; they are only asked to stop.
Runtime::~Runtime() { StopAll(); }

void Runtime::setNotify(NotifyFunc notify) {
  std::lock_guard lock(state_->mu);
  state_->notify = std::move(notify);
}

const std::string& Runtime::ConfigPath() const { return state_->configPath; }

std::string Runtime::FullPath(const std::string& name) const {
  return state_->configPath + "/" + name;
}

// Cuts at the last dot only: "a.b.json" gives "a.b" below the job folder.
std::string Runtime::jobPrefix(const std::string& name) const {
  auto dot = name.rfind('.');
  return FullPath(dot == std::string::npos ? name : name.substr(0, dot));
}

std::vector<std::string> Runtime::glob() const {
  std::vector<std::string> names;
  DIR* dir = ::opendir(state_->configPath.c_str());
  // A folder that cannot be opened counts as empty, so Preload then succeeds without jobs.
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    // The length test comes first because size() - 5 would wrap around for a shorter name.
    if (n.size() >= 5 && n.substr(n.size() - 5) == ".json") names.emplace_back(n);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// One bad job file must not keep the good ones from running: it is left
// out and reported, and the others load.
base::Error Runtime::Preload() {
  std::set<std::string> failedBefore;
  {
    std::lock_guard lock(state_->mu);
    // Jobs already running are not disturbed, since their threads hold their own reference.
    state_->cache.clear();
    failedBefore.swap(state_->loadFailed);
  }
  base::Error first;
  for (const auto& name : glob()) {
    // Read without the lock, so other calls are not held up by the disk; they may see a partly
    // filled cache meanwhile.
    auto job = LoadFile(FullPath(name));
    std::lock_guard lock(state_->mu);
    if (!job) {
      // The operator sees which of the job files is at fault.
      auto err = base::Error::wrap(fmt::format("({}) {}", name, job.error().text()), job.error());
      base::plog(err.text());
      state_->lastErr[name] = err;
      state_->loadFailed.insert(name);
      if (!first) first = err;
      continue;
    }
    // A file that failed before and loads now no longer carries that error.
    if (failedBefore.count(name) > 0) state_->lastErr.erase(name);
    (*job)->prefix = jobPrefix(name);
    state_->cacheJob(name, std::shared_ptr<Job>(std::move(*job)));
  }
  return first;
}

std::shared_ptr<Job> Runtime::Get(const std::string& name) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->cache.find(name);
  return it == state_->cache.end() ? nullptr : it->second;
}

std::vector<ScriptJob> Runtime::List() const {
  std::lock_guard lock(state_->mu);
  std::vector<ScriptJob> rows;
  for (const auto& [name, job] : state_->cache) {
    auto err = state_->lastErr.find(name);
    rows.push_back({name, err == state_->lastErr.end() ? "" : err->second.text(),
                    state_->jobs.count(name) > 0, job});
  }
  return rows;  // std::map keeps the names in byte order
}

void Runtime::Update(const std::string& oldName, const std::string& name,
                     std::shared_ptr<Job> job) {
  // Set before the job is cached, because a start takes the lock file's path from the prefix.
  job->prefix = jobPrefix(name);
  std::lock_guard lock(state_->mu);
  state_->cache.erase(oldName);
  state_->cacheJob(name, std::move(job));
}

base::Error Runtime::Remove(const std::string& name) {
  // This reference keeps the job usable for its prefix and log after the cache entry is gone. An
  // unknown name counts as removed.
  std::shared_ptr<Job> job = Get(name);
  if (!job) return {};
  Stop(name);
  {
    std::lock_guard lock(state_->mu);
    state_->cache.erase(name);
  }
  job->ClearLog();
  ::unlink(lockPath(job->prefix).c_str());
  std::string path = FullPath(name);
  if (::unlink(path.c_str()) != 0) return base::pathError("remove", path, errno);
  return {};
}

void Runtime::Run(const std::string& name) { start(name, 0, false); }

void Runtime::RunTask(const std::string& name, std::int64_t index) { start(name, index, true); }

// A job that another process runs is not started here: its refusal goes to
// the process log and becomes the job's last error, which a later start that
// gets the lock clears again.
void Runtime::start(const std::string& name, std::int64_t index, bool single) {
  // Carried out of the locked block, because setErr() takes the same mutex.
  base::Error refused;
  bool refusalCleared = false;
  int running = 0;
  {
    std::lock_guard lock(state_->mu);
    // One run per name, whether of the whole job or of a single task; a second request is dropped
    // silently.
    if (state_->jobs.count(name) > 0) return;
    auto job = state_->cache.find(name);
    if (job == state_->cache.end()) {
      base::plogf("({}) job is not loaded, nothing started", name);
      return;
    }
    auto held = lockJob(job->second->prefix);
    if (!held) {
      refused = held.error();
    } else {
      // Creating the entry marks the job as running before its thread exists, so the count in the
      // notification includes it.
      base::CancelSource& source = state_->jobs[name];
      running = state_->running();
      state_->notify(NotifyStarted, name, running);
      // Cleared before the job's thread can set an error of its own.
      auto last = state_->lastErr.find(name);
      if (last != state_->lastErr.end() && last->second.is(ErrJobLocked)) {
        state_->lastErr.erase(last);
        refusalCleared = true;
      }
      // The lambda owns copies of all that runJob() refers to, and its `state` keeps the mutex and
      // maps alive. The thread waits at its first lock until this block ends, so NotifyStopped
      // cannot overtake NotifyStarted.
      std::thread([state = state_, name, ctx = source.context(), held = std::move(*held), index,
                   single]() mutable {
        state->runJob(name, ctx, std::move(held), index, single);
      }).detach();
    }
  }
  if (refused) {
    base::plogf("({}) {}", name, refused.text());
    state_->setErr(name, refused);
  } else if (refusalCleared) {
    state_->notify(NotifyError, name, running);
  }
}

// Runs one task once, or passes over the whole job until it is canceled or a pass ends it. All
// paths lead to the cleanup at the end, which must run for the job to be startable again.
void Runtime::State::runJob(const std::string& name, const base::Context& ctx, base::FileLock held,
                            std::int64_t index, bool single) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mu);
    // Looked up once: a later Update or Preload does not reach this run. If the entry has gone
    // since start(), only the cleanup below happens.
    if (auto it = cache.find(name); it != cache.end()) job = it->second;
  }
  auto progress = [this, &name] { notify(NotifyLog, name, 0); };

  if (job) {
    base::plogf("job: {}", job->prefix);
    if (single) {
      base::Error err = job->runTask(ctx, name, index, progress);
      // A cancellation is not a failure: it clears the last error and sends no mail.
      if (!err || base::isCanceled(err)) {
        setErr(name, {});
      } else {
        setErr(name, err);
        job->sendErr(ctx, err);
      }
    } else {
      bool clear = true;
      while (true) {
        base::Error err = job->run(ctx, name, progress);
        // Leaves `clear` true, so stopping a job also wipes the error of an earlier pass.
        if (base::isCanceled(err)) break;
        setErr(name, err);
        // Reached after a clean pass as well, with an empty `err`.
        job->sendErr(ctx, err);
        // A task that failed unexpectedly ends its job, as under StopOnError.
        if (job->options.StopOnError || err.is(ErrTaskFatal)) {
          // Keeps the last error visible after the job has ended.
          clear = false;
          break;
        }
        if (!ctx.sleepFor(job->timing.passPause)) break;
      }
      if (clear) setErr(name, {});
    }
  }

  // Given up before the job leaves `jobs`, so that a new start in this
  // process never finds its own lock still held.
  held.release();
  // Counted under the same lock as the erase, while the callback runs outside it and may query the
  // runtime.
  int count;
  {
    std::lock_guard lock(mu);
    jobs.erase(name);
    count = running();
  }
  notify(NotifyStopped, name, count);
}

base::Error Runtime::RunAll() {
  // Names are copied first because Run() takes the mutex itself. A refused job shows in its last
  // error, not in the result here.
  std::vector<std::string> names;
  {
    std::lock_guard lock(state_->mu);
    for (const auto& entry : state_->cache) names.push_back(entry.first);
  }
  for (const auto& name : names) Run(name);
  return {};
}

void Runtime::Stop(const std::string& name) {
  std::lock_guard lock(state_->mu);
  // The entry stays until the thread has finished, so IsRunning() still holds for a while.
  if (auto it = state_->jobs.find(name); it != state_->jobs.end()) it->second.cancel();
}

void Runtime::StopAll() {
  std::lock_guard lock(state_->mu);
  for (auto& entry : state_->jobs) entry.second.cancel();
}

bool Runtime::IsRunning(const std::string& name) const {
  std::lock_guard lock(state_->mu);
  return state_->jobs.count(name) > 0;
}

int Runtime::RunningCount() const {
  std::lock_guard lock(state_->mu);
  return state_->running();
}

base::Error Runtime::LastError(const std::string& name) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->lastErr.find(name);
  return it == state_->lastErr.end() ? base::Error() : it->second;
}

void Runtime::SetErr(const std::string& name, const base::Error& err) { state_->setErr(name, err); }

std::vector<JobState> Runtime::jobStates() const {
  std::lock_guard lock(state_->mu);
  std::map<std::string, std::shared_ptr<Job>> all(state_->cache.begin(), state_->cache.end());
  // emplace does not overwrite, so a name that is both cached and marked as failed is reported as
  // the cached job.
  for (const auto& name : state_->loadFailed) all.emplace(name, nullptr);
  std::vector<JobState> states;
  states.reserve(all.size());
  for (const auto& [name, job] : all) states.push_back(state_->stateOf(name, job));
  return states;
}

std::optional<JobState> Runtime::jobStateOf(const std::string& name) const {
  std::lock_guard lock(state_->mu);
  if (auto it = state_->cache.find(name); it != state_->cache.end()) {
    return state_->stateOf(name, it->second);
  }
  if (state_->loadFailed.count(name) > 0) return state_->stateOf(name, nullptr);
  return std::nullopt;
}

// Needs no runtime lock: the pointer is set when the State is built, and KindMonitor has its own
// mutex.
std::map<std::string, KindStats> Runtime::kindStates() const { return state_->kinds->snapshot(); }

}  // namespace serv
