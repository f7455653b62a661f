/*
 * Sleeps that a stop request cuts short, by waiting on a condition variable tied to the token.
 */
#include "base/context.h"

#include <thread>

namespace base {

const Error ContextCanceled = stopError("context canceled");

bool Context::sleepUntil(std::chrono::steady_clock::time_point deadline) const {
  if (!token_.stop_possible()) {
    std::this_thread::sleep_until(deadline);
    return true;
  }
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // Nothing notifies cv, and the false predicate sends spurious wake-ups back to waiting until the
  // deadline or a stop.
  cv.wait_until(lock, token_, deadline, [] { return false; });
  return !token_.stop_requested();
}

bool Context::sleepForever() const {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait(lock, token_, [] { return false; });
  return false;
}

}  // namespace base
