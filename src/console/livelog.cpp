#include "console/livelog.h"

#include <chrono>

#include "console/api.h"
#include "console/rows.h"
#include "csvtail/csvtail.h"

namespace console {

namespace {

constexpr auto kTick = std::chrono::seconds(1);
// A comment line now and then shows that a quiet stream is still alive, and
// finds the clients that have gone.
constexpr auto kKeepAlive = std::chrono::seconds(15);

std::string event(std::string_view name, const std::string& data) {
  return "event: " + std::string(name) + "\ndata: " + data + "\n\n";
}

}  // namespace

LiveLog::LiveLog() : thread_([this] { loop(); }) {}

LiveLog::~LiveLog() { stop(); }

void LiveLog::follow(const std::string& job, const std::string& path,
                     std::shared_ptr<const Secrets> secrets,
                     std::shared_ptr<httpd::StreamSink> sink) {
  {
    std::lock_guard lock(wakeMu_);
    if (stopping_) {
      sink->close();
      return;
    }
  }
  {
    std::lock_guard lock(mu_);
    Followed& f = jobs_[job];
    f.path = path;
    f.followers.push_back({std::move(sink), std::move(secrets), false});
  }
  wake(job);
}

void LiveLog::wake(const std::string&) {
  {
    std::lock_guard lock(wakeMu_);
    woken_ = true;
  }
  cv_.notify_one();
}

void LiveLog::stop() {
  {
    std::lock_guard lock(wakeMu_);
    if (stopping_) return;
    stopping_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  for (auto& [name, f] : jobs_) {
    for (auto& follower : f.followers) follower.sink->close();
  }
  jobs_.clear();
}

void LiveLog::loop() {
  auto lastBeat = std::chrono::steady_clock::now();
  while (true) {
    {
      std::unique_lock lock(wakeMu_);
      cv_.wait_for(lock, kTick, [this] { return woken_ || stopping_; });
      if (stopping_) return;
      woken_ = false;
    }
    bool beat = std::chrono::steady_clock::now() - lastBeat >= kKeepAlive;
    if (beat) lastBeat = std::chrono::steady_clock::now();
    std::lock_guard lock(mu_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      Followed& f = it->second;
      if (beat) {
        for (auto& follower : f.followers) follower.sink->send(": keep-alive\n\n");
      }
      std::erase_if(f.followers, [](const Follower& x) { return !x.sink->open(); });
      if (f.followers.empty()) {
        it = jobs_.erase(it);
        continue;
      }
      serve(f);
      ++it;
    }
  }
}

// Sends each follower what it has not seen: the newest rows to a new one,
// the rows added since the last read to all. New followers get their rows
// up to the point where the others' next batch begins, so nobody sees a
// row twice.
void LiveLog::serve(Followed& f) {
  auto sendRows = [&](const std::vector<csvtail::Record>& rows, bool toNew) {
    if (rows.empty()) return;
    // The followers of a job nearly always share its secrets: the rows are
    // encoded once for each set of them, not once per follower.
    const Secrets* encodedFor = nullptr;
    std::string text;
    for (auto& follower : f.followers) {
      if (follower.started == toNew) continue;
      if (!encodedFor || !(*encodedFor == *follower.secrets)) {
        text = event("rows", rowsJson(rows, *follower.secrets));
        encodedFor = follower.secrets.get();
      }
      follower.sink->send(text);
    }
  };
  bool anyNew = false;
  for (const auto& follower : f.followers) anyNew |= !follower.started;
  if (anyNew) {
    std::uint64_t end = 0;
    auto newest = csvtail::tail(f.path, kShownRows, &end);
    if (!newest) newest = std::vector<csvtail::Record>();  // never logged: no rows
    if (f.read && end > f.offset) {
      bool restarted = false;
      auto between = csvtail::readNew(f.path, f.offset, restarted, end);
      if (between && !restarted) sendRows(*between, false);
    }
    f.offset = end;
    f.read = true;
    for (auto& follower : f.followers) {
      if (follower.started) continue;
      follower.sink->send(event("reset", rowsJson(*newest, *follower.secrets)));
      follower.started = true;
    }
  }
  bool restarted = false;
  auto added = csvtail::readNew(f.path, f.offset, restarted);
  if (!added) {
    // The log was cleared: its rows are gone for everyone.
    if (f.offset > 0) {
      f.offset = 0;
      for (auto& follower : f.followers) follower.sink->send(event("reset", "{\"rows\":[]}"));
    }
    return;
  }
  if (restarted) {
    for (auto& follower : f.followers) follower.started = false;
    return serve(f);
  }
  sendRows(*added, false);
}

}  // namespace console
