#pragma once

#include <atomic>
#include <thread>

#include "base/context.h"

namespace vemoedi {

/// Turns the first SIGINT or SIGTERM into a canceled context, so that the
/// engine stops at its next check and leaves no half-written output behind;
/// a second one ends the process at once. Create it before any other thread.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  /// Canceled once a signal came.
  base::Context context() const { return source_.context(); }
  /// The signal that came, or 0.
  int signal() const { return signal_.load(); }

 private:
  base::CancelSource source_;
  std::atomic<int> signal_{0};
  std::atomic<bool> closing_{false};
  std::thread waiter_;
};

}  // namespace vemoedi
