#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "base/error.h"

namespace base {

/// The error a canceled context reports.
extern const Error ContextCanceled;

/// A cancellation context: a stop token that tasks watch while they wait or
/// loop. Copies share the same cancellation.
class Context {
 public:
  Context() = default;
  explicit Context(std::stop_token token) : token_(std::move(token)) {}

  /// A context that is never canceled.
  static Context background() { return Context(); }

  bool canceled() const { return token_.stop_requested(); }
  /// ContextCanceled once canceled, else success.
  Error err() const { return canceled() ? ContextCanceled : Error(); }
  const std::stop_token& token() const { return token_; }

  /// Sleeps for `d` or until canceled; returns false when canceled.
  /// Durations beyond a century wait until canceled.
  template <class Rep, class Period>
  bool sleepFor(std::chrono::duration<Rep, Period> d) const {
    constexpr auto century = std::chrono::hours(24 * 366 * 100);
    if (d >= century) return sleepForever();
    return sleepUntil(std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(d));
  }
  bool sleepUntil(std::chrono::steady_clock::time_point deadline) const;

 private:
  bool sleepForever() const;
  std::stop_token token_;
};

/// Owns a cancellation: `context()` hands out contexts that `cancel()` stops.
class CancelSource {
 public:
  Context context() const { return Context(source_.get_token()); }
  void cancel() { source_.request_stop(); }

 private:
  std::stop_source source_;
};

}  // namespace base
