#pragma once

#include <memory>
#include <string>

#include "net/stream.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

namespace net {

/// A TLS session that a later connection to the same server may resume.
using TLSSession = std::shared_ptr<SSL_SESSION>;

/// Client settings shared by the connections to one server: the trusted
/// roots (the system's, or SSL_CERT_FILE / SSL_CERT_DIR), TLS 1.2 or later
/// and certificate verification. Loading the roots once spares every
/// further connection that work.
class TLSConfig {
 public:
  /// The verifying client configuration.
  [[nodiscard]] static base::Result<TLSConfig> Client();
  SSL_CTX* ctx() const { return ctx_.get(); }

 private:
  std::shared_ptr<SSL_CTX> ctx_;
};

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
  [[nodiscard]] base::Error finish(const Deadline& dl) override;
  const std::string& remoteAddr() const override { return raw_->remoteAddr(); }
  int fd() const override { return raw_->fd(); }

  /// The session as it stands now; with TLS 1.3 it becomes resumable once
  /// the server's session ticket has been read along with later data.
  TLSSession session() const;
  /// True when the handshake resumed an earlier session.
  bool resumed() const;

 private:
  std::unique_ptr<Stream> raw_;
  SSL* ssl_;
  bool broken_ = false;  // after a fatal TLS error no close_notify may be sent
};

/// Runs a TLS 1.2+ client handshake over `raw` (a plain stream), sending
/// `serverName` as SNI and verifying the certificate chain against the
/// system's trusted roots (SSL_CERT_FILE / SSL_CERT_DIR override them) and
/// that the certificate names `serverName`.
[[nodiscard]] base::Result<std::unique_ptr<TlsStream>> clientTLS(std::unique_ptr<Stream> raw,
                                                                 const std::string& serverName,
                                                                 const Deadline& dl);

/// clientTLS with a shared configuration, offering to resume `resume` when
/// it is set (servers that tie data connections to a control connection ask
/// for that).
[[nodiscard]] base::Result<std::unique_ptr<TlsStream>> clientTLS(std::unique_ptr<Stream> raw,
                                                                 const std::string& serverName,
                                                                 const Deadline& dl,
                                                                 const TLSConfig& config,
                                                                 const TLSSession& resume = {});

}  // namespace net
