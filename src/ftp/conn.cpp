#include <fmt/format.h>

#include "ftp/ftp.h"
#include "net/address.h"
#include "net/tcp.h"

namespace ftp {

namespace {

// Control lines are short; the whole of one reply is bounded by ReplyReader.
constexpr std::size_t kMaxReplyLine = std::size_t{64} * 1024;

const base::Error ErrNoTLS("server does not support TLS");

base::Error errorOf(const base::Result<Reply>& r) { return r ? base::Error() : r.error(); }

}  // namespace

ServerConn::ServerConn(net::LineConn conn, std::string host, std::string serverName, bool ssl,
                       std::chrono::milliseconds timeout, std::chrono::milliseconds ioTimeout,
                       base::Context ctx)
    : conn_(std::move(conn)),
      host_(std::move(host)),
      serverName_(std::move(serverName)),
      ssl_(ssl),
      timeout_(timeout),
      ioTimeout_(ioTimeout),
      ctx_(std::move(ctx)) {}

ServerConn::~ServerConn() = default;

base::Result<std::unique_ptr<ServerConn>> ServerConn::DialTimeout(
    const std::string& addr, std::chrono::milliseconds timeout, bool ssl, const base::Context& ctx,
    std::chrono::milliseconds ioTimeout) {
  auto hp = net::splitHostPort(addr);
  if (!hp) return base::fail(hp.error());
  auto stream = net::dial(addr, net::Deadline::in(ctx, timeout));
  if (!stream) return base::fail(stream.error());
  auto host = net::peerHost((*stream)->fd());
  if (!host) return base::fail(host.error());
  std::unique_ptr<ServerConn> c(new ServerConn(net::LineConn(std::move(*stream), kMaxReplyLine),
                                               *host, hp->host, ssl, timeout, ioTimeout, ctx));
  auto quitWith = [&c](base::Error err) {
    base::ignoreError(c->Quit(), "the failure that ends the session is the one to report");
    return base::fail(std::move(err));
  };
  if (auto greeting = c->read(); !greeting) {
    return quitWith(greeting.error());
  } else if (greeting->code != 220) {
    return quitWith(greeting->asError());
  }
  if (ssl) {
    auto auth = c->cmd(std::nullopt, "AUTH", "TLS");
    if (!auth) return base::fail(auth.error());
    if (auth->code != 234) return base::fail(ErrNoTLS);
    auto config = net::TLSConfig::Client();
    if (!config) return base::fail(config.error());
    c->tlsConfig_ = std::move(*config);
    if (auto err = c->conn_.startTLS(c->serverName_, c->ioDeadline(), *c->tlsConfig_)) {
      return base::fail(err);
    }
  }
  if (auto err = c->feat()) return quitWith(err);
  c->mlstSupported_ = c->features_.contains("MLST");
  return c;
}

net::Deadline ServerConn::ioDeadline() const { return net::Deadline::in(ctx_, ioTimeout_); }

std::string ServerConn::ioLimitText() const {
  auto ms = ioTimeout_.count();
  return ms % 1000 == 0 ? fmt::format("{} s", ms / 1000) : fmt::format("{} ms", ms);
}

base::Error ServerConn::send(const std::string& line, const net::Deadline& dl) {
  return conn_.Write(line, dl);
}

base::Result<Reply> ServerConn::read(const net::Deadline& dl) {
  ReplyReader reader;
  for (;;) {
    auto line = conn_.readLine(dl);
    if (!line) {
      if (line.error().is(base::ErrEndOfInput)) {
        return base::fail(base::Error::wrap("ftp: connection closed by server", line.error()));
      }
      if (line.error().is(net::ErrLineTooLong)) return base::fail(ErrReplyTooLong);
      if (line.error().is(net::ErrTimeout)) {
        return base::fail(base::Error::wrap(
            fmt::format("ftp: no complete reply within {}: i/o timeout", ioLimitText()),
            line.error()));
      }
      return base::fail(line.error());
    }
    auto done = reader.feed(*line);
    if (!done) return base::fail(done.error());
    if (*done) return reader.reply();
  }
}

// One deadline for the command and its whole reply.
base::Result<Reply> ServerConn::cmd(std::optional<int> expect, std::string_view verb,
                                    std::string_view arg) {
  auto line = command(verb, arg);
  if (!line) return base::fail(line.error());
  net::Deadline dl = ioDeadline();
  if (auto err = send(*line, dl)) return base::fail(err);
  auto reply = read(dl);
  if (reply && expect && reply->code != *expect) return base::fail(reply->asError());
  return reply;
}

base::Result<Reply> ServerConn::cmd(std::optional<int> expect, std::string_view verb) {
  net::Deadline dl = ioDeadline();
  if (auto err = send(command(verb), dl)) return base::fail(err);
  auto reply = read(dl);
  if (reply && expect && reply->code != *expect) return base::fail(reply->asError());
  return reply;
}

base::Error ServerConn::feat() {
  auto reply = cmd(std::nullopt, "FEAT");
  if (!reply) return reply.error();
  if (reply->code == 211) features_ = parseFeatures(reply->text);
  return {};
}

base::Error ServerConn::setUTF8() {
  if (!features_.contains("UTF8")) return {};
  auto reply = cmd(std::nullopt, "OPTS", "UTF8 ON");
  if (!reply) return reply.error();
  // A server that lists UTF8 already uses it for names (RFC 2640); many
  // such servers know no OPTS UTF8 and refuse it, which costs nothing.
  bool refused = reply->code >= 500 && reply->code < 600;
  // Temporary refusals (4xx) still fail; 421, for one, announces that the server is closing the
  // connection.
  if (reply->code != 200 && reply->code != 202 && !refused) return base::Error(reply->text);
  return {};
}

base::Error ServerConn::Login(const std::string& user, const std::string& password) {
  auto reply = cmd(std::nullopt, "USER", user);
  if (!reply) return reply.error();
  if (reply->code == 331) {
    if (auto pass = cmd(230, "PASS", password); !pass) return pass.error();
  } else if (reply->code != 230) {
    return base::Error(reply->text);
  }
  // Binary type, so that the server converts no line ends in transfers and SIZE counts the bytes a
  // transfer will carry.
  if (auto r = cmd(200, "TYPE", "I"); !r) return r.error();
  if (ssl_) {
    // PBSZ has to precede PROT (RFC 4217); "P" then asks for encrypted data connections, which
    // cmdDataConnFrom sets up when ssl_ is true.
    if (auto r = cmd(200, "PBSZ", "0"); !r) return r.error();
    if (auto r = cmd(200, "PROT", "P"); !r) return r.error();
  }
  return setUTF8();
}

base::Error ServerConn::ChangeDir(const std::string& path) {
  return errorOf(cmd(250, "CWD", path));
}

base::Error ServerConn::ChangeDirToParent() { return errorOf(cmd(250, "CDUP")); }

base::Result<std::string> ServerConn::CurrentDir() {
  auto reply = cmd(257, "PWD");
  if (!reply) return base::fail(reply.error());
  return parsePWD(reply->text);
}

base::Result<std::int64_t> ServerConn::FileSize(const std::string& path) {
  auto reply = cmd(213, "SIZE", path);
  if (!reply) return base::fail(reply.error());
  return parseInt(reply->text);
}

base::Error ServerConn::Rename(const std::string& from, const std::string& to) {
  // 350 means that the server holds the old name and waits for RNTO, which must come next.
  if (auto r = cmd(350, "RNFR", from); !r) return r.error();
  return errorOf(cmd(250, "RNTO", to));
}

base::Error ServerConn::Delete(const std::string& path) { return errorOf(cmd(250, "DELE", path)); }

base::Error ServerConn::MakeDir(const std::string& path) { return errorOf(cmd(257, "MKD", path)); }

base::Error ServerConn::RemoveDir(const std::string& path) {
  return errorOf(cmd(250, "RMD", path));
}

base::Error ServerConn::NoOp() { return errorOf(cmd(200, "NOOP")); }

// REIN is answered with 220, the code of a fresh greeting, and Login has to run again before
// further work.
base::Error ServerConn::Logout() { return errorOf(cmd(220, "REIN")); }

base::Error ServerConn::Quit() {
  // The goodbye is a courtesy: the connection closes whatever the server
  // makes of it.
  base::ignoreError(send(command("QUIT"), ioDeadline()), "the connection closes anyway");
  conn_.Close();
  return {};
}

}  // namespace ftp
