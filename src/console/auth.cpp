/*
 * Holds the console's access checks: the token file, token comparison, and tests of listen
 * addresses and request origins. The functions share no state. Console::Start demands a token
 * unless isLoopback accepts the address, and the router's guard applies sameToken and then, for a
 * POST, isCrossSite.
 */
#include "console/auth.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/fd.h"
#include "net/address.h"

namespace console {

base::Result<std::string> readToken(const std::string& path) {
  std::ifstream in(path);
  if (!in) return base::fail(base::pathError("open", path, errno));
  std::string token;
  std::getline(in, token);
  // getline drops only the line feed, so a file with CRLF line ends leaves a '\r' that would never
  // match.
  if (!token.empty() && token.back() == '\r') token.pop_back();
  if (token.empty()) return base::fail(fmt::format("token file {} is empty", path));
  return token;
}

base::Error makeToken(const std::string& path) {
  unsigned char bytes[32];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    return base::Error(fmt::format("token: no random bytes: {}", std::strerror(errno)));
  }
  std::string text;
  for (unsigned char b : bytes) text += fmt::format("{:02x}", b);
  text += '\n';
  // O_EXCL makes open fail with EEXIST if the path exists, even as a symbolic link.
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640));
  if (!fd) return base::pathError("create", path, errno);
  // The mode is the file's whatever the umask says.
  if (::fchmod(fd.get(), 0640) != 0 ||
      ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    // The error is built before unlink, which may change errno.
    base::Error err = base::pathError("write", path, errno);
    ::unlink(path.c_str());
    return err;
  }
  return {};
}

bool sameToken(std::string_view presented, std::string_view expected) {
  // A length difference already sets diff, and the loop runs over the whole expected token
  // whatever was presented.
  unsigned diff = presented.size() != expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    char p = i < presented.size() ? presented[i] : '\0';
    diff |= static_cast<unsigned char>(p ^ expected[i]);
  }
  // An empty expected token matches nothing, not even an empty one.
  return diff == 0 && !expected.empty();
}

bool isLoopback(const std::string& address) {
  auto hp = net::splitHostPort(address);
  if (!hp) return false;
  if (hp->host == "localhost") return true;
  in_addr v4;
  if (::inet_pton(AF_INET, hp->host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  return ::inet_pton(AF_INET6, hp->host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool isCrossSite(std::string_view origin, std::string_view host, std::string_view fetchSite) {
  // "same-site" is refused too, as it covers sibling subdomains.
  if (!fetchSite.empty() && fetchSite != "same-origin" && fetchSite != "none") return true;
  if (origin.empty()) return false;
  std::size_t scheme = origin.find("://");
  if (scheme == std::string_view::npos) return true;  // "null" and the like
  return origin.substr(scheme + 3) != host;
}

}  // namespace console
