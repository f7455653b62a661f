#pragma once

#include <optional>
#include <stop_token>

#include "base/context.h"
#include "base/fd.h"

namespace base {

/// A descriptor that becomes readable once a context is canceled, so that a
/// poll(2) on I/O also wakes up on a stop. For a context that can never be
/// canceled it holds no descriptor (fd() is -1, which poll passes over).
class CancelSignal {
 public:
  explicit CancelSignal(const Context& ctx);
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  int fd() const { return fd_.get(); }

 private:
  struct Raise {
    int fd;
    void operator()() const;
  };
  UniqueFd fd_;
  // Destroyed before the descriptor: the destruction waits for a callback
  // running on another thread, so no signal races with the close.
  std::optional<std::stop_callback<Raise>> callback_;
};

}  // namespace base
