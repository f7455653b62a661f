#include "base/cancelsignal.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <system_error>

namespace base {

CancelSignal::CancelSignal(const Context& ctx) {
  if (!ctx.token().stop_possible()) return;
  fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
  // Runs at once when the context is already canceled.
  callback_.emplace(ctx.token(), Raise{fd_.get()});
}

void CancelSignal::Raise::operator()() const {
  // Fails only when the counter is full, and then it is readable already.
  [[maybe_unused]] int full = ::eventfd_write(fd, 1);
}

}  // namespace base
