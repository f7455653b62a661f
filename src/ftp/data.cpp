// Data connections: the passive port, the connection to the control
// connection's peer, TLS on it, and the transfers that stream over it.
#include <fmt/format.h>

#include <vector>

#include "ftp/ftp.h"
#include "net/address.h"
#include "net/tcp.h"

namespace ftp {

base::Result<std::uint16_t> ServerConn::epsv() {
  auto reply = cmd(229, "EPSV");
  if (!reply) return base::fail(reply.error());
  return parseEPSV(reply->text);
}

base::Result<std::uint16_t> ServerConn::pasv() {
  auto reply = cmd(227, "PASV");
  if (!reply) return base::fail(reply.error());
  return parsePASV(reply->text);
}

base::Result<std::uint16_t> ServerConn::getDataConnPort() {
  if (!DisableEPSV) {
    if (auto port = epsv()) return port;
    DisableEPSV = true;
  }
  return pasv();
}

base::Result<std::unique_ptr<net::Stream>> ServerConn::openDataConn() {
  auto port = getDataConnPort();
  if (!port) return base::fail(port.error());
  // Always the control connection's peer: a PASV reply that names another
  // host must not send the client there.
  auto stream =
      net::dial(net::joinHostPort(host_, std::to_string(*port)), net::Deadline::in(ctx_, timeout_));
  if (!stream) return base::fail(stream.error());
  return std::unique_ptr<net::Stream>(std::move(*stream));
}

base::Result<std::unique_ptr<net::Stream>> ServerConn::cmdDataConnFrom(std::uint64_t offset,
                                                                       std::string_view verb,
                                                                       std::string_view arg) {
  auto line = command(verb, arg);
  if (!line) return base::fail(line.error());
  auto data = openDataConn();
  if (!data) return base::fail(data.error());
  if (offset != 0) {
    if (auto rest = cmd(350, "REST", std::to_string(offset)); !rest) {
      return base::fail(rest.error());
    }
  }
  net::Deadline dl = ioDeadline();
  if (auto err = send(*line, dl)) return base::fail(err);
  auto reply = read(dl);
  if (!reply) return base::fail(reply.error());
  if (reply->code != 125 && reply->code != 150) return base::fail(reply->asError());
  if (!ssl_) return data;
  // Servers commonly accept a protected data connection only when it
  // resumes the control connection's TLS session.
  auto tls =
      net::clientTLS(std::move(*data), serverName_, ioDeadline(), *tlsConfig_, conn_.session());
  if (!tls) return base::fail(tls.error());
  return std::unique_ptr<net::Stream>(std::move(*tls));
}

Response::~Response() {
  base::ignoreError(Close(), "a response given up unread has no outcome to report");
}

base::Result<std::size_t> Response::Read(std::span<char> buf) {
  if (closed_) return base::fail(net::ErrClosed);
  // A trickle is no progress: the deadline runs from the last time the
  // transfer had moved kMinProgress bytes, not from the last byte.
  net::Deadline dl{c_->ctx_, progressAt_ + c_->ioTimeout_};
  auto n = conn_->Read(buf, dl);
  if (!n && n.error().is(base::ErrEndOfInput)) return 0;
  if (!n && n.error().is(net::ErrTimeout)) {
    return base::fail(base::Error::wrap(
        fmt::format("ftp: transfer stalled: fewer than {} bytes in {}: i/o timeout", kMinProgress,
                    c_->ioLimitText()),
        n.error()));
  }
  if (!n) return n;
  sinceProgress_ += *n;
  if (sinceProgress_ >= kMinProgress) {
    sinceProgress_ = 0;
    progressAt_ = net::Clock::now();
  }
  return n;
}

base::Error Response::Close() {
  if (closed_) return {};
  closed_ = true;
  conn_.reset();
  auto reply = c_->read();
  if (!reply) return reply.error();
  if (reply->code != 226) return reply->asError();
  return {};
}

base::Result<std::unique_ptr<Response>> ServerConn::Retr(const std::string& path) {
  return RetrFrom(path, 0);
}

base::Result<std::unique_ptr<Response>> ServerConn::RetrFrom(const std::string& path,
                                                             std::uint64_t offset) {
  auto data = cmdDataConnFrom(offset, "RETR", path);
  if (!data) return base::fail(data.error());
  return std::make_unique<Response>(std::move(*data), this);
}

base::Error ServerConn::Stor(const std::string& path, const Source& r) {
  return StorFrom(path, r, 0);
}

base::Error ServerConn::StorFrom(const std::string& path, const Source& r, std::uint64_t offset) {
  auto data = cmdDataConnFrom(offset, "STOR", path);
  if (!data) return data.error();
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    auto n = r(buf);
    if (!n) return n.error();
    if (*n == 0) break;
    if (auto err = (*data)->Write(std::string_view(buf.data(), *n), ioDeadline())) return err;
  }
  // The server learns the upload is complete from the connection's end;
  // wait until it has taken every byte before reading its verdict.
  if (auto err = (*data)->finish(ioDeadline())) return err;
  data->reset();
  auto reply = read();
  if (!reply) return reply.error();
  if (reply->code != 226) return reply->asError();
  return {};
}

}  // namespace ftp
