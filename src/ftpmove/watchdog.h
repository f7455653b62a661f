#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/context.h"
#include "base/error.h"

namespace ftpmove {

/// Bounds the blocking calls of a library that owns its socket and waits
/// without limit: when one call lasts longer than the limit, or the context
/// is canceled, the socket is shut down, which makes the call and every
/// later one fail at once.
class SocketWatch {
 public:
  SocketWatch(int fd, base::Context ctx, std::chrono::milliseconds limit);
  ~SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  /// Marks the span of one blocking call.
  class Call {
   public:
    explicit Call(SocketWatch& w) : w_(w) { w_.arm(true); }
    ~Call() { w_.arm(false); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    SocketWatch& w_;
  };

  /// Why the socket was shut down: base::ContextCanceled, net::ErrTimeout,
  /// or success while it was not.
  base::Error fired() const;

 private:
  void arm(bool on);
  void run();

  int fd_;
  base::Context ctx_;
  std::chrono::milliseconds limit_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  unsigned generation_ = 0;
  bool stop_ = false;
  base::Error fired_;
  std::thread thread_;
};

}  // namespace ftpmove
