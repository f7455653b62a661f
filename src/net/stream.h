#pragma once

// net: connected byte streams with deadlines and cancellation (this
// header: Stream, Deadline), TCP (tcp.h), TLS with certificate and host-name
// checks (tls.h), name resolution (resolve.h) and line-based protocol
// connections (lineconn.h: LineConn). It knows no protocol: the SMTP and FTP
// clients and the HTTP server are built on it.

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace net {

/// Reported when an operation's deadline passes before it completes.
extern const base::Error ErrTimeout;

using Clock = std::chrono::steady_clock;

/// Bounds one blocking operation: it ends at `at` or when `ctx` is canceled.
struct Deadline {
  base::Context ctx;
  Clock::time_point at = Clock::time_point::max();

  /// A deadline `d` from now under `ctx`.
  static Deadline in(const base::Context& ctx, Clock::duration d) {
    return Deadline{ctx, Clock::now() + d};
  }
};

/// A connected byte stream (plain TCP or TLS) whose blocking operations
/// honour a Deadline.
class Stream {
 public:
  virtual ~Stream() = default;

  /// Reads at least one byte into `buf`; base::ErrEndOfInput when the peer has closed.
  [[nodiscard]] virtual base::Result<std::size_t> Read(std::span<char> buf, const Deadline& dl) = 0;
  /// Writes all of `data`.
  [[nodiscard]] virtual base::Error Write(std::string_view data, const Deadline& dl) = 0;
  /// Ends the sending side and waits for the peer to close its own, so that
  /// everything written has been delivered before the socket is closed
  /// (closing with unread bytes would reset the connection instead).
  [[nodiscard]] virtual base::Error finish(const Deadline& dl) = 0;
  /// The peer's address as "host:port", for error texts.
  virtual const std::string& remoteAddr() const = 0;
  /// The socket descriptor underneath.
  virtual int fd() const = 0;
};

}  // namespace net
