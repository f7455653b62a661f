#pragma once

#include <memory>
#include <string>

#include "base/fd.h"
#include "net/stream.h"

namespace net {

/// A connected TCP socket in non-blocking mode; closes it when destroyed.
class TcpStream final : public Stream {
 public:
  TcpStream(base::UniqueFd fd, std::string remote)
      : fd_(std::move(fd)), remote_(std::move(remote)) {}

  [[nodiscard]] base::Result<std::size_t> Read(std::span<char> buf, const Deadline& dl) override;
  [[nodiscard]] base::Error Write(std::string_view data, const Deadline& dl) override;
  [[nodiscard]] base::Error finish(const Deadline& dl) override;
  const std::string& remoteAddr() const override { return remote_; }
  int fd() const override { return fd_.get(); }

 private:
  base::UniqueFd fd_;
  std::string remote_;
};

/// The numeric address of the peer of a connected socket, without its port
/// ("127.0.0.1", "::1"): the address actually reached, whatever name was dialled.
[[nodiscard]] base::Result<std::string> peerHost(int fd);

/// Opens a TCP connection to "host:port", trying each resolved address in
/// turn. Errors read like "dial tcp host:port: connection refused".
[[nodiscard]] base::Result<std::unique_ptr<TcpStream>> dial(const std::string& addr,
                                                            const Deadline& dl);

}  // namespace net
