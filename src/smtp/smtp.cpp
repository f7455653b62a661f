#include "smtp/smtp.h"

#include "net/tcp.h"
#include "smtp/codec.h"
#include "smtp/session.h"

namespace smtp {

const base::Error ErrUnencrypted("unencrypted connection");
const base::Error ErrWrongHost("wrong host name");

namespace {

const base::Error ErrLineBreak("smtp: a line must not contain CR or LF");
const base::Error ErrChallenge("smtp: unexpected server challenge");

bool isLocalhost(const std::string& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

// EHLO, or HELO when the server rejects it (HELO offers no extensions).
base::Result<Extensions> greet(Session& s) {
  auto ehlo = s.Cmd("EHLO localhost\r\n", 250, 250);
  if (ehlo) return parseExtensions(*ehlo);
  if (auto helo = s.Cmd("HELO localhost\r\n", 250, 250); !helo) return base::fail(helo.error());
  return Extensions{};
}

base::Error authenticate(Session& s, const std::string& host, const PlainAuth& auth) {
  if (!s.isTLS() && !isLocalhost(host)) return ErrUnencrypted;
  if (host != auth.host) return ErrWrongHost;
  if (auto err = s.Send(authPlainCommand(auth.identity, auth.username, auth.password))) return err;
  auto reply = s.Read();
  if (!reply) return reply.error();
  if (reply->code == 235) return {};
  if (reply->code != 334) return reply->asError();
  // PLAIN sends everything at once; a challenge is answered by cancelling.
  if (auto cancel = s.Cmd("*\r\n", 200, 599); !cancel) return cancel.error();
  return ErrChallenge;
}

base::Error deliver(Session& s, const Extensions& ext, const std::string& from,
                    const std::vector<std::string>& to, const std::string& msg) {
  if (auto r = s.Cmd(mailFromCommand(from, ext.contains("8BITMIME")), 250, 250); !r)
    return r.error();
  for (const auto& rcpt : to) {
    if (auto r = s.Cmd(rcptToCommand(rcpt), 250, 251); !r) return r.error();
  }
  if (auto r = s.Cmd("DATA\r\n", 354, 354); !r) return r.error();
  if (auto r = s.Cmd(encodeData(msg), 250, 250); !r) return r.error();
  if (auto r = s.Cmd("QUIT\r\n", 221, 221); !r) return r.error();
  return {};
}

}  // namespace

base::Error sendMail(const base::Context& ctx, const std::string& host, const std::string& addr,
                     const PlainAuth* auth, const std::string& from,
                     const std::vector<std::string>& to, const std::string& msg,
                     std::chrono::seconds timeout) {
  if (hasLineBreak(from)) return ErrLineBreak;
  for (const auto& rcpt : to) {
    if (hasLineBreak(rcpt)) return ErrLineBreak;
  }
  auto dl = net::Deadline::in(ctx, timeout);
  auto stream = net::dial(addr, dl);
  if (!stream) return stream.error();
  // The session owns the connection, so every return below closes it.
  Session s(std::move(*stream), dl);
  if (auto greeting = s.expect(220, 220); !greeting) return greeting.error();
  auto ext = greet(s);
  if (!ext) return ext.error();
  if (ext->contains("STARTTLS")) {
    if (auto r = s.Cmd("STARTTLS\r\n", 220, 220); !r) return r.error();
    if (auto err = s.startTLS(host)) return err;
    ext = greet(s);
    if (!ext) return ext.error();
  }
  if (auth) {
    if (auto err = authenticate(s, host, *auth)) return err;
  }
  return deliver(s, *ext, from, to, msg);
}

}  // namespace smtp
