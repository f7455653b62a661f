#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/secrets.h"
#include "httpd/httpd.h"

namespace console {

/// Follows job logs for the clients that watch them: one thread reads each
/// followed log's new rows once (woken when a job logs, and every second)
/// and sends them to all of that job's followers as server-sent events:
/// "reset" with the newest rows (newest first) when a client starts or the
/// log was cleared, then "rows" with each batch of new rows (oldest first).
/// The jobs' threads only wake it.
class LiveLog {
 public:
  LiveLog();
  ~LiveLog();
  LiveLog(const LiveLog&) = delete;
  LiveLog& operator=(const LiveLog&) = delete;

  void follow(const std::string& job, const std::string& path,
              std::shared_ptr<const Secrets> secrets, std::shared_ptr<httpd::StreamSink> sink);
  /// A job wrote to its log: read the logs now rather than at the next
  /// tick. Cheap and never blocked by reading, for the jobs' threads.
  void wake(const std::string& job);
  /// Ends every stream and the thread.
  void stop();

 private:
  struct Follower {
    std::shared_ptr<httpd::StreamSink> sink;
    std::shared_ptr<const Secrets> secrets;
    bool started = false;  // has had its "reset"
  };
  struct Followed {
    std::string path;
    std::uint64_t offset = 0;
    bool read = false;  // offset is set
    bool woken = false;
    std::vector<Follower> followers;
  };
  void loop();
  void serve(Followed& f);

  std::mutex mu_;  // jobs_
  std::map<std::string, Followed> jobs_;
  std::mutex wakeMu_;  // woken_, stopping_
  std::condition_variable cv_;
  bool woken_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace console
