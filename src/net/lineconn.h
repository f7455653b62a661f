#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "net/stream.h"
#include "net/tls.h"

namespace net {

/// Reported when a line exceeds the connection's line limit.
extern const base::Error ErrLineTooLong;
/// Reported when the connection was closed by a failed TLS upgrade or Close.
extern const base::Error ErrClosed;

/// A buffered connection for line-based protocols over plain TCP or TLS,
/// with an in-place switch to TLS for STARTTLS-style upgrades.
class LineConn {
 public:
  explicit LineConn(std::unique_ptr<Stream> stream, std::size_t maxLine = std::size_t{64} * 1024)
      : remote_(stream->remoteAddr()), stream_(std::move(stream)), maxLine_(maxLine) {}

  /// Reads one line and returns it without its LF or CR LF end.
  [[nodiscard]] base::Result<std::string> readLine(const Deadline& dl);
  /// Reads whatever bytes are available (buffered ones first).
  [[nodiscard]] base::Result<std::size_t> Read(std::span<char> buf, const Deadline& dl);
  /// Writes all of `data`, unbuffered.
  [[nodiscard]] base::Error Write(std::string_view data, const Deadline& dl);

  /// Replaces the plain stream by a verified TLS client stream. Bytes that
  /// the peer sent ahead of the handshake are refused, since they could not
  /// have been protected.
  [[nodiscard]] base::Error startTLS(const std::string& serverName, const Deadline& dl);
  /// startTLS with a configuration shared with other connections.
  [[nodiscard]] base::Error startTLS(const std::string& serverName, const Deadline& dl,
                                     const TLSConfig& config);

  bool isTLS() const { return tls_ != nullptr; }
  /// The TLS session of the connection, for resumption by another
  /// connection to the same server; empty before startTLS.
  TLSSession session() const { return tls_ ? tls_->session() : TLSSession(); }
  const std::string& remoteAddr() const { return remote_; }
  /// Closes the connection now; later operations report ErrClosed.
  void Close() {
    tls_ = nullptr;
    stream_.reset();
  }

 private:
  [[nodiscard]] base::Error fill(const Deadline& dl);

  std::string remote_;
  std::unique_ptr<Stream> stream_;
  std::size_t maxLine_;
  std::string buf_;
  std::size_t pos_ = 0;       // start of the unread bytes in buf_
  TlsStream* tls_ = nullptr;  // stream_ once it is TLS
};

}  // namespace net
