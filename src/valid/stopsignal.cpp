/*
 * Counts waiting stop signals in one atomic number that Send raises and Poll lowers.
 */
#include "valid/stopsignal.h"

namespace valid {

bool StopChannel::Send() {
  int n = queued_.load();
  // A failed exchange reloads n, so the bound is tested again before each retry.
  do {
    if (n >= capacity) return false;
  } while (!queued_.compare_exchange_weak(n, n + 1));
  return true;
}

bool StopChannel::Poll() {
  int n = queued_.load(std::memory_order_relaxed);
  do {
    if (n == 0) return false;
  } while (!queued_.compare_exchange_weak(n, n - 1));
  return true;
}

void StopChannel::Reset() { queued_.store(0); }

StopChannel& StopSignal() {
  static StopChannel channel;
  return channel;
}

}  // namespace valid
