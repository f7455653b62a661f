#include "net/wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <system_error>

namespace net {

const base::Error ErrTimeout("i/o timeout");
const base::Error ErrEOF("EOF");

namespace {

/// An eventfd that becomes readable when the context is cancelled.
class CancelWaker {
 public:
  explicit CancelWaker(const base::Context& ctx) {
    if (!ctx.token().stop_possible()) return;
    fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    callback_.emplace(ctx.token(), Signal{fd_});
  }
  ~CancelWaker() {
    callback_.reset();  // no signal can race with the close below
    if (fd_ >= 0) close(fd_);
  }
  CancelWaker(const CancelWaker&) = delete;
  CancelWaker& operator=(const CancelWaker&) = delete;

  int fd() const { return fd_; }

 private:
  struct Signal {
    int fd;
    void operator()() const {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = write(fd, &one, sizeof one);
    }
  };
  int fd_ = -1;
  std::optional<std::stop_callback<Signal>> callback_;
};

int pollTimeoutMs(Clock::time_point at) {
  if (at == Clock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

}  // namespace

base::Error WaitFd(int fd, short events, const Deadline& dl) {
  CancelWaker waker(dl.ctx);
  pollfd fds[2] = {{fd, events, 0}, {waker.fd(), POLLIN, 0}};
  nfds_t count = waker.fd() >= 0 ? 2 : 1;
  for (;;) {
    if (dl.ctx.cancelled()) return base::ContextCanceled;
    if (Clock::now() >= dl.at) return ErrTimeout;
    int n = poll(fds, count, pollTimeoutMs(dl.at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::errnoError(errno);
    }
    if (n > 0 && fds[0].revents != 0) return {};
  }
}

}  // namespace net
