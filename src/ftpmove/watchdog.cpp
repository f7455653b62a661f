/*
 * Runs a thread that shuts a socket down when an armed deadline passes or the context is canceled,
 * which ends a call blocked on it. arm() sets or clears the deadline and wakes the thread to look
 * again. The thread fires at most once, and fired() then keeps giving the reason.
 */
#include "ftpmove/watchdog.h"

#include <sys/socket.h>

#include "net/stream.h"

namespace ftpmove {

using Clock = std::chrono::steady_clock;

SocketWatch::SocketWatch(int fd, base::Context ctx, std::chrono::milliseconds limit)
    : fd_(fd), ctx_(std::move(ctx)), limit_(limit), thread_([this] { run(); }) {}

SocketWatch::~SocketWatch() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

base::Error SocketWatch::fired() const {
  std::lock_guard lock(mu_);
  return fired_;
}

void SocketWatch::arm(bool on) {
  {
    std::lock_guard lock(mu_);
    deadline_ = on ? Clock::now() + limit_ : Clock::time_point::max();
    ++generation_;
  }
  cv_.notify_all();
}

void SocketWatch::run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    // Cancellation is tested first, so it is the reason given when the deadline has passed as
    // well.
    base::Error why = ctx_.canceled()             ? base::ContextCanceled
                      : Clock::now() >= deadline_ ? net::ErrTimeout
                                                  : base::Error();
    if (why) {
      // Stored before the shutdown, so a caller whose call fails through it finds the reason.
      fired_ = why;
      ::shutdown(fd_, SHUT_RDWR);
      return;
    }
    unsigned seen = generation_;
    auto changed = [&] { return stop_ || generation_ != seen; };
    // The wait reads its deadline with mu_ released: hand it a copy, since
    // arm() may rewrite deadline_ meanwhile.
    const Clock::time_point deadline = deadline_;
    if (deadline == Clock::time_point::max()) {
      cv_.wait(lock, ctx_.token(), changed);
    } else {
      cv_.wait_until(lock, ctx_.token(), deadline, changed);
    }
  }
}

}  // namespace ftpmove
