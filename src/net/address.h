#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace net {

/// A network address split into its host and port parts.
struct HostPort {
  std::string host;
  std::string port;
};

/// Splits "host:port" or "[v6host]:port"; a missing port or a stray colon is an error.
[[nodiscard]] base::Result<HostPort> splitHostPort(std::string_view addr);

/// Joins a host and a port, bracketing IPv6 literals: "[::1]:25".
std::string joinHostPort(std::string_view host, std::string_view port);

/// True when `host` is a literal IPv4 or IPv6 address rather than a name.
bool isIPLiteral(std::string_view host);

}  // namespace net
