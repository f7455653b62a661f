#pragma once

#include <atomic>

namespace valid {

/// The engine's interruption hook: a bounded queue of stop signals that a
/// running validation polls at every segment and while it waits for a
/// metadata load.
class StopChannel {
 public:
  /// Queues a signal; false when five are already queued.
  bool Send();
  /// Takes one queued signal without waiting; false when none is queued.
  bool Poll();
  /// Drops every queued signal (a fresh channel for a new run).
  void Reset();

 private:
  static constexpr int capacity = 5;
  // Polled at every segment: a lock-free counter keeps that cheap.
  std::atomic<int> queued_{0};
};

/// The process-wide stop channel.
StopChannel& StopSignal();

}  // namespace valid
