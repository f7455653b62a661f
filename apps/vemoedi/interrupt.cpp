#include "interrupt.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>

namespace vemoedi {
namespace {

// SIGUSR1 only wakes the waiter when the watch ends.
sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  sigset_t set = watchedSignals();
  // Blocked here, the signals stay blocked in every thread started later and
  // reach only the waiter's sigwait.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::thread([this, set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (sig == SIGUSR1) {
        if (closing_.load()) return;
        continue;
      }
      if (signal_.exchange(sig) != 0) std::_Exit(128 + sig);
      source_.cancel();
    }
  });
}

InterruptWatch::~InterruptWatch() {
  closing_.store(true);
  pthread_kill(waiter_.native_handle(), SIGUSR1);
  waiter_.join();
}

}  // namespace vemoedi
