/*
 * Converts between one address text and its host and port by string work alone: no name is looked
 * up, and neither an empty host nor a non-numeric port is refused.
 */
#include "net/address.h"

#include <arpa/inet.h>
#include <fmt/format.h>

namespace net {

namespace {

base::Error addrError(std::string_view addr, std::string_view why) {
  return base::Error(fmt::format("address {}: {}", addr, why));
}

}  // namespace

base::Result<HostPort> splitHostPort(std::string_view addr) {
  // The last colon separates the port: "[::1]:25" gives "[::1]" and "25", while a bare "::1"
  // leaves the host ":" and is refused below.
  std::size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos)
    return base::fail(addrError(addr, "missing port in address"));
  std::string_view host = addr.substr(0, colon);
  std::string_view port = addr.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    // A lone "[" fails here too, so at least two characters remain when both brackets are cut off.
    if (host.back() != ']') return base::fail(addrError(addr, "missing ']' in address"));
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return base::fail(addrError(addr, "too many colons in address"));
  }
  if (host.find_first_of("[]") != std::string_view::npos) {
    return base::fail(addrError(addr, "unexpected bracket in address"));
  }
  return HostPort{std::string(host), std::string(port)};
}

std::string joinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

bool isIPLiteral(std::string_view host) {
  std::string h(host);
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

}  // namespace net
