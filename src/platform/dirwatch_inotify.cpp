/*
 * Turns inotify events into a wait that ends on a change, a deadline or a cancellation. One
 * non-blocking inotify descriptor collects the events of the added folders; wait() polls it beside
 * a cancellation descriptor and lets readEvents() judge each batch. Events queue in the kernel
 * between waits, so a change made after add() but before wait() still ends that wait unless
 * drain() took it first.
 */
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "base/cancelsignal.h"
#include "base/fd.h"
#include "platform/dirwatch.h"

namespace platform {
namespace {

// IN_ONLYDIR is a flag for adding the watch, not an event: it makes add() fail for a path that is
// not a folder.
constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

base::Error watchError(int err) { return base::Error("watch: " + base::errnoError(err).text()); }

class InotifyWatcher final : public DirWatcher {
 public:
  explicit InotifyWatcher(base::UniqueFd fd) : fd_(std::move(fd)) {}

  base::Error add(const std::string& dir) override {
    if (::inotify_add_watch(fd_.get(), dir.c_str(), kWatchMask) < 0) {
      return base::pathError("watch", dir, errno);
    }
    return {};
  }

  base::Result<Wake> wait(const base::Context& ctx,
                          std::chrono::steady_clock::time_point deadline) override {
    base::CancelSignal cancel(ctx);
    while (true) {
      pollfd fds[2] = {{cancel.fd(), POLLIN, 0}, {fd_.get(), POLLIN, 0}};
      int r = ::poll(fds, 2, msUntil(deadline));
      if (r < 0) {
        if (errno == EINTR) continue;
        return base::fail(watchError(errno));
      }
      // Checked before the events, so a cancellation wins when both descriptors are ready.
      if (fds[0].revents) return Wake::Canceled;
      if (fds[1].revents) {
        auto changed = readEvents();
        if (!changed) return base::fail(changed.error());
        // Without a change in the batch, or after an interrupted read, the loop polls again for
        // the time that is left.
        if (changed->value_or(false)) return Wake::Change;
        continue;
      }
      // The clock decides, not the return of poll: a wait cut to INT_MAX milliseconds (about 24
      // days) can end before the deadline.
      if (std::chrono::steady_clock::now() >= deadline) return Wake::Timeout;
    }
  }

  void drain() override {
    while (true) {
      auto r = readEvents();
      // An interrupted read yields false rather than nothing, so draining goes on until the queue
      // is empty or a read fails.
      if (!r || !r->has_value()) return;
    }
  }

 private:
  // Rounded up so that a wait never ends just before its deadline.
  static int msUntil(std::chrono::steady_clock::time_point deadline) {
    // With 0.4 ms left this gives 1; rounding down to 0 would make wait() spin until the deadline.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
  }

  // Reads a batch of waiting events: none when nothing waits, else whether
  // one of them is a change (the notice that a watch ended is not). A
  // lost-events overflow counts as a change.
  base::Result<std::optional<bool>> readEvents() {
    // Aligned because the events are read in place, and large enough for an event with the longest
    // file name, which read would otherwise refuse.
    alignas(inotify_event) char buf[16 * 1024];
    ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EAGAIN) return std::nullopt;
      if (errno == EINTR) return std::optional(false);
      return base::fail(watchError(errno));
    }
    bool changed = false;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      if (ev->mask & (kWatchMask | IN_Q_OVERFLOW)) changed = true;
      // Events vary in length: `len` counts the name bytes, padding included, that follow the
      // fixed part.
      p += sizeof(inotify_event) + ev->len;
    }
    return std::optional(changed);
  }

  base::UniqueFd fd_;
};

}  // namespace

base::Result<std::unique_ptr<DirWatcher>> newDirWatcher() {
  base::UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return base::fail(watchError(errno));
  return std::unique_ptr<DirWatcher>(new InotifyWatcher(std::move(fd)));
}

}  // namespace platform
