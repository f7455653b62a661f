/*
 * Opens TCP connections and moves bytes over non-blocking sockets. Reads and writes try the system
 * call first and enter waitFd only when it would block, so deadlines and cancellation take effect
 * in the wait. Dialling splits the address, resolves it and tries the results one by one under a
 * single deadline.
 */
#include "net/tcp.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "net/address.h"
#include "net/resolve.h"
#include "net/wait.h"

namespace net {

namespace {

// For example, "read" on "host:25" with ErrTimeout gives "read tcp host:25: i/o timeout".
base::Error opError(std::string_view op, std::string_view addr, const base::Error& cause) {
  return base::Error::wrap(fmt::format("{} tcp {}: {}", op, addr, cause.text()), cause);
}

// Connects one socket to `ai`; on failure the socket is closed.
base::Result<base::UniqueFd> connectOne(const addrinfo& ai, const Deadline& dl) {
  // Non-blocking mode lets connect return at once with EINPROGRESS, which puts the attempt under
  // the deadline. The UniqueFd closes the socket on each early return.
  base::UniqueFd fd(
      socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
  if (!fd) return base::fail(base::errnoError(errno));
  if (connect(fd.get(), ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return base::fail(base::errnoError(errno));
    if (auto err = waitFd(fd.get(), POLLOUT, dl)) return base::fail(err);
    // Writability only says that the attempt has ended; SO_ERROR tells how, for instance with
    // ECONNREFUSED.
    int soErr = 0;
    socklen_t len = sizeof soErr;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) soErr = errno;
    if (soErr != 0) return base::fail(base::errnoError(soErr));
  }
  int one = 1;
  // Sends small writes without waiting for earlier ones to be acknowledged. The result is ignored,
  // as the connection works without it.
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

base::Result<std::size_t> TcpStream::Read(std::span<char> buf, const Deadline& dl) {
  for (;;) {
    // An empty buf would also yield 0 and look like the end of input, so callers must offer room.
    ssize_t n = recv(fd_.get(), buf.data(), buf.size(), 0);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) return base::fail(base::ErrEndOfInput);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return base::fail(opError("read", remote_, base::errnoError(errno)));
    }
    if (auto err = waitFd(fd_.get(), POLLIN, dl)) return base::fail(opError("read", remote_, err));
  }
}

base::Error TcpStream::Write(std::string_view data, const Deadline& dl) {
  while (!data.empty()) {
    // The kernel may take only part: of 10 bytes it accepts 4, and the other 6 go out in the next
    // round. An error can thus follow a partial write, and the caller is not told how much was
    // sent.
    ssize_t n = send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return opError("write", remote_, base::errnoError(errno));
    }
    if (auto err = waitFd(fd_.get(), POLLOUT, dl)) return opError("write", remote_, err);
  }
  return {};
}

base::Error TcpStream::finish(const Deadline& dl) {
  if (::shutdown(fd_.get(), SHUT_WR) != 0)
    return opError("shutdown", remote_, base::errnoError(errno));
  std::array<char, 4096> scratch;
  for (;;) {
    // Incoming bytes are discarded. The deadline is a fixed point in time, so a peer that keeps
    // sending cannot prolong the drain beyond it.
    auto n = Read(scratch, dl);
    if (!n) return n.error().is(base::ErrEndOfInput) ? base::Error() : n.error();
  }
}

base::Result<std::string> peerHost(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    return base::fail(base::errnoError(errno));
  }
  char host[NI_MAXHOST];
  // NI_NUMERICHOST formats the address without a reverse name lookup.
  int rc = getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, nullptr, 0,
                       NI_NUMERICHOST);
  if (rc != 0) return base::fail(base::Error(gai_strerror(rc)));
  return std::string(host);
}

base::Result<std::unique_ptr<TcpStream>> dial(const std::string& addr, const Deadline& dl) {
  auto hp = splitHostPort(addr);
  if (!hp) return base::fail(base::Error("dial tcp: " + hp.error().text()));
  auto addrs = resolve(hp->host, hp->port, dl);
  if (!addrs) return base::fail(opError("dial", addr, addrs.error()));
  base::Error first;
  for (const addrinfo* ai = addrs->get(); ai; ai = ai->ai_next) {
    auto fd = connectOne(*ai, dl);
    if (fd) return std::make_unique<TcpStream>(std::move(*fd), addr);
    // The first failure is the one reported, even if later addresses fail differently.
    if (!first) first = fd.error();
    // The addresses share one deadline and context, so the remaining ones would have no time left
    // either.
    if (fd.error().is(base::ContextCanceled) || fd.error().is(ErrTimeout)) break;
  }
  return base::fail(opError("dial", addr, first));
}

}  // namespace net
