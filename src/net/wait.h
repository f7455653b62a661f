#pragma once

#include "net/stream.h"

namespace net {

/// Waits until `fd` is ready for `events` (poll flags). Returns ErrTimeout
/// when the deadline passes first and base::ContextCanceled when the
/// context is canceled; a cancellation wakes the wait at once.
[[nodiscard]] base::Error waitFd(int fd, short events, const Deadline& dl);

}  // namespace net
