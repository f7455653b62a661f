#include "platform/internal/cancelsignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform::internal {

CancelSignal::CancelSignal(const base::Context& ctx)
    : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  // Runs at once when the context is already cancelled.
  callback_.emplace(ctx.token(), Raise{fd_});
}

CancelSignal::~CancelSignal() {
  callback_.reset();  // waits for a callback running on another thread
  ::close(fd_);
}

void CancelSignal::Raise::operator()() const {
  eventfd_t one = 1;
  (void)::eventfd_write(fd, one);
}

}  // namespace platform::internal
