/*
 * Waits in poll for a socket, with a second descriptor beside it that wakes the call on
 * cancellation.
 */
#include "net/wait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/cancelsignal.h"

namespace net {

const base::Error ErrTimeout("i/o timeout");

namespace {

int pollTimeoutMs(Clock::time_point at) {
  if (at == Clock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
  // Rounding up turns 0.4 ms into 1 ms instead of a busy loop; the cap keeps the value within int,
  // and waitFd polls again.
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

}  // namespace

base::Error waitFd(int fd, short events, const Deadline& dl) {
  base::CancelSignal waker(dl.ctx);
  pollfd fds[2] = {{fd, events, 0}, {waker.fd(), POLLIN, 0}};
  nfds_t count = waker.fd() >= 0 ? 2 : 1;
  for (;;) {
    if (dl.ctx.canceled()) return base::ContextCanceled;
    if (Clock::now() >= dl.at) return ErrTimeout;
    int n = poll(fds, count, pollTimeoutMs(dl.at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::errnoError(errno);
    }
    // Error and hang-up events count as ready too; the caller's next socket call reports them.
    if (n > 0 && fds[0].revents != 0) return {};
  }
}

}  // namespace net
