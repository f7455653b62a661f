#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/lineconn.h"
#include "smtp/codec.h"

namespace smtp {

/// One SMTP connection: sends commands and reads replies within the
/// deadline of the whole exchange.
class Session {
 public:
  Session(std::unique_ptr<net::Stream> stream, net::Deadline dl);

  /// Reads one reply, whatever its code.
  [[nodiscard]] base::Result<Reply> Read();
  /// Reads one reply and checks that its code lies in [lo, hi].
  [[nodiscard]] base::Result<Reply> expect(int lo, int hi);
  /// Sends `command` (a full line with CR LF) and checks the reply's code.
  [[nodiscard]] base::Result<Reply> Cmd(std::string_view command, int lo, int hi);
  /// Sends raw bytes without reading a reply.
  [[nodiscard]] base::Error Send(std::string_view data);
  /// Switches the connection to verified TLS for `serverName`.
  [[nodiscard]] base::Error startTLS(const std::string& serverName);
  bool isTLS() const { return conn_.isTLS(); }

 private:
  net::LineConn conn_;
  net::Deadline dl_;
};

}  // namespace smtp
