#pragma once

#include <optional>
#include <stop_token>

#include "base/context.h"

namespace platform::internal {

/// A descriptor that becomes readable once a context is cancelled, so that a
/// poll(2) on I/O can also wake up on cancellation.
class CancelSignal {
 public:
  explicit CancelSignal(const base::Context& ctx);
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;
  ~CancelSignal();

  int fd() const { return fd_; }

 private:
  struct Raise {
    int fd;
    void operator()() const;
  };
  int fd_;
  std::optional<std::stop_callback<Raise>> callback_;
};

}  // namespace platform::internal
