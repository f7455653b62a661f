#pragma once

#include <netdb.h>

#include <memory>
#include <string>

#include "net/stream.h"

namespace net {

/// Frees a getaddrinfo result.
struct AddrInfoFree {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
/// A resolved address list as getaddrinfo returns it.
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

/// Resolves a host name and port to stream-socket addresses. The lookup runs
/// on a helper thread so that the caller stops waiting at the deadline or on
/// cancellation even while the resolver is still busy.
[[nodiscard]] base::Result<AddrList> resolve(const std::string& host, const std::string& port,
                                             const Deadline& dl);

}  // namespace net
