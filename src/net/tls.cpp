/*
 * Runs TLS client sessions with OpenSSL on the descriptor of an already connected stream. The
 * handshake, reads, writes and finish go through drive, which repeats an SSL call and waits on the
 * socket in between. clientTLS binds the expected server name before the handshake and hands the
 * finished session to a TlsStream, which owns it together with the stream. The flag broken_ links
 * the stream's methods: once it is set, neither finish nor the destructor sends close_notify.
 */
#include "net/tls.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "net/address.h"
#include "net/wait.h"

namespace net {

namespace {

// A socket BIO that writes with MSG_NOSIGNAL, so a peer that went away
// yields EPIPE instead of killing the process with SIGPIPE.
int sockWrite(BIO* bio, const char* data, size_t len, size_t* written) {
  // OpenSSL reads these flags after a failed call to tell "try again" from an error; a stale one
  // would make drive wait on a dead socket.
  BIO_clear_retry_flags(bio);
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
  if (n >= 0) {
    *written = static_cast<size_t>(n);
    return 1;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
  return 0;
}

int sockRead(BIO* bio, char* data, size_t len, size_t* got) {
  BIO_clear_retry_flags(bio);
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  ssize_t n = recv(fd, data, len, 0);
  if (n > 0) {
    *got = static_cast<size_t>(n);
    return 1;
  }
  // An orderly close (n == 0) sets no retry flag, so drive stops instead of waiting for more.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_read(bio);
  }
  return 0;
}

// OpenSSL flushes the BIO during the handshake and takes 0 as failure. Nothing is buffered here,
// so a flush has succeeded already; other commands are answered as unsupported.
long sockCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

BIO* newSocketBio(int fd) {
  // Built once and shared by all sessions for the life of the process, as each BIO_get_new_index
  // call uses up a type number.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "nosigpipe socket");
    BIO_meth_set_write_ex(m, sockWrite);
    BIO_meth_set_read_ex(m, sockRead);
    BIO_meth_set_ctrl(m, sockCtrl);
    return m;
  }();
  BIO* bio = BIO_new(method);
  if (!bio) return nullptr;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the BIO keeps its socket in its pointer slot
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  // OpenSSL refuses reads and writes on a BIO not marked as initialised. The method has no destroy
  // hook, so freeing the BIO leaves the descriptor open for the stream that owns it.
  BIO_set_init(bio, 1);
  return bio;
}

// The first queued OpenSSL error, or the errno/EOF cause of a failed call.
base::Error sslError(SSL* ssl, int sslErr) {
  // The peer's close_notify has arrived: the regular end of a session.
  if (sslErr == SSL_ERROR_ZERO_RETURN) return base::ErrEndOfInput;
  unsigned long code = ERR_peek_error();
  if (sslErr == SSL_ERROR_SYSCALL && code == 0) {
    // errno is cleared before each call, so a set one comes from the socket.
    return errno != 0 ? base::errnoError(errno) : base::ErrEndOfInput;
  }
  // A connection that ends without close_notify is reported as the end of input too.
  if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return base::ErrEndOfInput;
  if (ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
    // The queued error only says that verification failed; the verify result names the cause, such
    // as an expired certificate.
    long verify = SSL_get_verify_result(ssl);
    return base::Error(fmt::format("tls: failed to verify certificate: {}",
                                   X509_verify_cert_error_string(verify)));
  }
  const char* reason = ERR_reason_error_string(code);
  return base::Error(fmt::format("tls: {}", reason ? reason : "unknown error"));
}

// Drives one SSL call until it completes, waiting on the socket in between.
template <typename Op>
base::Error drive(SSL* ssl, int fd, const Deadline& dl, Op op) {
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, so a leftover from another call could
    // make a retryable result look fatal.
    ERR_clear_error();
    errno = 0;
    // The operation must return a positive value only on success, and must repeat the same
    // arguments, as OpenSSL demands when a write is retried.
    int rc = op();
    if (rc > 0) return {};
    int sslErr = SSL_get_error(ssl, rc);
    // The direction comes from OpenSSL and not from the operation: a handshake both sends and
    // receives, and a read may first have to write.
    short events = sslErr == SSL_ERROR_WANT_READ    ? short{POLLIN}
                   : sslErr == SSL_ERROR_WANT_WRITE ? short{POLLOUT}
                                                    : short{0};
    if (events == 0) return sslError(ssl, sslErr);
    if (auto err = waitFd(fd, events, dl)) return err;
  }
}

struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

// Binds the expected server identity: SNI for names, and the name or
// address that the certificate must carry.
bool bindServerName(SSL* ssl, const std::string& serverName) {
  // SNI carries only host names, so for an address just the certificate check is set up.
  if (isIPLiteral(serverName)) {
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), serverName.c_str()) == 1;
  }
  // A wildcard must fill a whole label: "*.example.com" is accepted, "w*.example.com" is not.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set_tlsext_host_name(ssl, serverName.c_str()) == 1 &&
         SSL_set1_host(ssl, serverName.c_str()) == 1;
}

base::Error opError(std::string_view op, const std::string& addr, const base::Error& cause) {
  // The end of input passes through unwrapped, as the Stream contract promises it to readers.
  if (cause.is(base::ErrEndOfInput)) return cause;
  return base::Error::wrap(fmt::format("{} tls {}: {}", op, addr, cause.text()), cause);
}

}  // namespace

base::Result<TLSConfig> TLSConfig::Client() {
  TLSConfig cfg;
  // The deleter is SSL_CTX_free, so copies of a TLSConfig share one context and the last frees it.
  cfg.ctx_.reset(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!cfg.ctx_ || SSL_CTX_set_default_verify_paths(cfg.ctx()) != 1 ||
      SSL_CTX_set_min_proto_version(cfg.ctx(), TLS1_2_VERSION) != 1) {
    return base::fail("tls: cannot set up the client context");
  }
  // Without SSL_VERIFY_PEER a client handshake would go on despite a failed certificate check.
  SSL_CTX_set_verify(cfg.ctx(), SSL_VERIFY_PEER, nullptr);
  return cfg;
}

TlsStream::~TlsStream() {
  // Best effort close_notify; a peer that does not read it must not block us.
  if (!broken_) SSL_shutdown(ssl_);
  SSL_free(ssl_);
}

base::Result<std::size_t> TlsStream::Read(std::span<char> buf, const Deadline& dl) {
  std::size_t got = 0;
  base::Error err =
      drive(ssl_, fd(), dl, [&] { return SSL_read_ex(ssl_, buf.data(), buf.size(), &got); });
  if (!err) return got;
  // A timeout or cancellation leaves the session usable: a later Read can continue, and
  // close_notify may still go out.
  if (!err.is(ErrTimeout) && !err.is(base::ContextCanceled)) broken_ = true;
  return base::fail(opError("read", remoteAddr(), err));
}

base::Error TlsStream::Write(std::string_view data, const Deadline& dl) {
  while (!data.empty()) {
    std::size_t put = 0;
    base::Error err =
        drive(ssl_, fd(), dl, [&] { return SSL_write_ex(ssl_, data.data(), data.size(), &put); });
    // Unlike in Read, a timeout or cancellation also ends the session here.
    if (err) {
      broken_ = true;  // a half-written record cannot be continued
      return opError("write", remoteAddr(), err);
    }
    data.remove_prefix(put);
  }
  return {};
}

base::Error TlsStream::finish(const Deadline& dl) {
  // drive accepts only positive results, so the 0 that means "sent, peer's answer pending" is
  // mapped to 1. On a broken session this step is skipped and just the stream underneath is shut
  // down.
  if (!broken_) {
    // SSL_shutdown answers 0 once our close_notify is out; the peer's own
    // close_notify is read below along with anything else it still sends.
    base::Error err = drive(ssl_, fd(), dl, [&] { return SSL_shutdown(ssl_) >= 0 ? 1 : -1; });
    broken_ = true;  // no second close_notify from the destructor
    if (err) return opError("shutdown", remoteAddr(), err);
  }
  // Drains the socket below OpenSSL, so the remaining bytes are dropped undecrypted.
  return raw_->finish(dl);
}

TLSSession TlsStream::session() const {
  // SSL_get1_session adds a reference, which the shared pointer's deleter gives back; the session
  // can therefore outlive this stream.
  return TLSSession(SSL_get1_session(ssl_), SSL_SESSION_free);
}

bool TlsStream::resumed() const { return SSL_session_reused(ssl_) == 1; }

base::Result<std::unique_ptr<TlsStream>> clientTLS(std::unique_ptr<Stream> raw,
                                                   const std::string& serverName,
                                                   const Deadline& dl) {
  auto config = TLSConfig::Client();
  if (!config) return base::fail(config.error());
  // The local config may go away afterwards, since the SSL object holds its own reference to the
  // context.
  return clientTLS(std::move(raw), serverName, dl, *config);
}

base::Result<std::unique_ptr<TlsStream>> clientTLS(std::unique_ptr<Stream> raw,
                                                   const std::string& serverName,
                                                   const Deadline& dl, const TLSConfig& config,
                                                   const TLSSession& resume) {
  // OpenSSL treats an empty name as "no name check", so it must be refused before binding. raw is
  // owned by this function: each failing return closes the connection.
  if (serverName.empty()) return base::fail("tls: no server name to verify");
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(config.ctx()));
  BIO* bio = ssl ? newSocketBio(raw->fd()) : nullptr;
  if (!bio) return base::fail("tls: cannot create a session");
  // One BIO serves both directions, and the SSL object takes over its single reference.
  SSL_set_bio(ssl.get(), bio, bio);
  if (!bindServerName(ssl.get(), serverName)) return base::fail("tls: invalid server name");
  // This is only an offer: the server may still choose a full handshake, which resumed() reveals.
  if (resume && SSL_set_session(ssl.get(), resume.get()) != 1) {
    return base::fail("tls: cannot offer the earlier session");
  }
  if (auto err = drive(ssl.get(), raw->fd(), dl, [&] { return SSL_connect(ssl.get()); })) {
    // Wrapped with its own text, because a bare end of input would read like a normal close.
    if (err.is(base::ErrEndOfInput))
      return base::fail(base::Error::wrap("tls: handshake: connection closed by peer", err));
    if (err.is(ErrTimeout) || err.is(base::ContextCanceled)) {
      return base::fail(opError("handshake", raw->remoteAddr(), err));
    }
    return base::fail(err);
  }
  return std::make_unique<TlsStream>(std::move(raw), ssl.release());
}

}  // namespace net
