/*
 * Turns a host and port into an address list, first as numeric literals on the calling thread,
 * then by a full lookup on a detached one. The two threads meet in a Lookup whose mutex guards its
 * fields. A caller that gives up just leaves; the lookup runs on, and the last owner frees its
 * result.
 */
#include "net/resolve.h"

#include <fmt/format.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace net {

namespace {

// Shared between the caller and the lookup thread, which may outlive the caller.
struct Lookup {
  std::mutex mu;
  // The _any variant offers waits that take a stop token, which lets a cancellation end them.
  std::condition_variable_any done;
  bool finished = false;
  int rc = 0;
  AddrList result;
};

addrinfo streamHints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  return hints;
}

base::Error lookupError(const std::string& host, int rc) {
  return base::Error(fmt::format("lookup {}: {}", host, gai_strerror(rc)));
}

}  // namespace

base::Result<AddrList> resolve(const std::string& host, const std::string& port,
                               const Deadline& dl) {
  // Literal addresses need no resolver and answer at once.
  addrinfo* list = nullptr;
  // The numeric flags make anything else fail without a query; a literal host with a service name
  // as port therefore takes the thread path.
  addrinfo numeric = streamHints(AI_NUMERICHOST | AI_NUMERICSERV);
  if (getaddrinfo(host.c_str(), port.c_str(), &numeric, &list) == 0) return AddrList(list);

  auto lookup = std::make_shared<Lookup>();
  // Captured by value, because the caller's strings may be gone before the lookup ends.
  std::thread([lookup, host, port] {
    addrinfo hints = streamHints(0);
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    std::lock_guard lock(lookup->mu);
    lookup->rc = rc;
    lookup->result.reset(found);
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();

  std::unique_lock lock(lookup->mu);
  auto finishedPred = [&] { return lookup->finished; };
  // Both waits return the predicate's final value, so a result that arrives right at the deadline
  // still counts.
  bool finished = dl.at == Clock::time_point::max()
                      ? lookup->done.wait(lock, dl.ctx.token(), finishedPred)
                      : lookup->done.wait_until(lock, dl.ctx.token(), dl.at, finishedPred);
  if (!finished) return base::fail(dl.ctx.canceled() ? base::ContextCanceled : ErrTimeout);
  if (lookup->rc != 0) return base::fail(lookupError(host, lookup->rc));
  return std::move(lookup->result);
}

}  // namespace net
