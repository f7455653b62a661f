#pragma once

#include <memory>
#include <string>

#include "net/stream.h"

typedef struct ssl_st SSL;

namespace net {

/// A TLS client session over a connected plain stream; sends close_notify
/// and closes the stream underneath when destroyed.
class TlsStream final : public Stream {
 public:
  TlsStream(std::unique_ptr<Stream> raw, SSL* ssl) : raw_(std::move(raw)), ssl_(ssl) {}
  ~TlsStream() override;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  [[nodiscard]] base::Result<std::size_t> Read(std::span<char> buf, const Deadline& dl) override;
  [[nodiscard]] base::Error Write(std::string_view data, const Deadline& dl) override;
  const std::string& RemoteAddr() const override { return raw_->RemoteAddr(); }
  int Fd() const override { return raw_->Fd(); }

 private:
  std::unique_ptr<Stream> raw_;
  SSL* ssl_;
  bool broken_ = false;  // after a fatal TLS error no close_notify may be sent
};

/// Runs a TLS 1.2+ client handshake over `raw` (a plain stream), sending
/// `serverName` as SNI and verifying the certificate chain against the
/// system's trusted roots (SSL_CERT_FILE / SSL_CERT_DIR override them) and
/// that the certificate names `serverName`.
[[nodiscard]] base::Result<std::unique_ptr<TlsStream>> ClientTLS(std::unique_ptr<Stream> raw,
                                                                 const std::string& serverName,
                                                                 const Deadline& dl);

}  // namespace net
