/*
 * Delivers one message over a single SMTP connection. SendMail checks the addresses, dials, reads
 * the greeting, and then runs greet, an optional TLS upgrade, authenticate and deliver in that
 * order. The helpers share one Session and its deadline, and the first step to report an error
 * ends the send. The extensions found by greet decide whether TLS is started and how the sender
 * line is built.
 */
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
  if (ehlo) return ParseExtensions(*ehlo);
  if (auto helo = s.Cmd("HELO localhost\r\n", 250, 250); !helo) return base::fail(helo.error());
  // With no extensions SendMail skips STARTTLS, so on a plain connection credentials for a remote
  // host end in ErrUnencrypted.
  return Extensions{};
}

base::Error authenticate(Session& s, const std::string& host, const PlainAuth& auth) {
  // Both checks must stay ahead of Send, because the AUTH line already carries the password. The
  // host comparison is exact, so a difference in letter case alone gives ErrWrongHost.
  if (!s.IsTLS() && !isLocalhost(host)) return ErrUnencrypted;
  if (host != auth.host) return ErrWrongHost;
  if (auto err = s.Send(AuthPlainCommand(auth.identity, auth.username, auth.password))) return err;
  auto reply = s.Read();
  if (!reply) return reply.error();
  if (reply->code == 235) return {};
  if (reply->code != 334) return reply->AsError();
  // PLAIN sends everything at once; a challenge is answered by cancelling.
  if (auto cancel = s.Cmd("*\r\n", 200, 599); !cancel) return cancel.error();
  return ErrChallenge;
}

base::Error deliver(Session& s, const Extensions& ext, const std::string& from,
                    const std::vector<std::string>& to, const std::string& msg) {
  if (auto r = s.Cmd(MailFromCommand(from, ext.contains("8BITMIME")), 250, 250); !r)
    return r.error();
  for (const auto& rcpt : to) {
    // 251 also accepts the recipient: the server will forward the message. One refused recipient
    // ends the send before DATA, so nobody receives it.
    if (auto r = s.Cmd(RcptToCommand(rcpt), 250, 251); !r) return r.error();
  }
  if (auto r = s.Cmd("DATA\r\n", 354, 354); !r) return r.error();
  if (auto r = s.Cmd(EncodeData(msg), 250, 250); !r) return r.error();
  if (auto r = s.Cmd("QUIT\r\n", 221, 221); !r) return r.error();
  return {};
}

}  // namespace

base::Error SendMail(const base::Context& ctx, const std::string& host, const std::string& addr,
                     const PlainAuth* auth, const std::string& from,
                     const std::vector<std::string>& to, const std::string& msg,
                     std::chrono::seconds timeout) {
  // Addresses become part of command lines, where a CR or LF would start a second command. They
  // are checked before any connection is made.
  if (HasLineBreak(from)) return ErrLineBreak;
  for (const auto& rcpt : to) {
    if (HasLineBreak(rcpt)) return ErrLineBreak;
  }
  auto dl = net::Deadline::in(ctx, timeout);
  auto stream = net::Dial(addr, dl);
  if (!stream) return stream.error();
  // The session owns the connection, so every return below closes it.
  Session s(std::move(*stream), dl);
  if (auto greeting = s.Expect(220, 220); !greeting) return greeting.error();
  auto ext = greet(s);
  if (!ext) return ext.error();
  if (ext->contains("STARTTLS")) {
    if (auto r = s.Cmd("STARTTLS\r\n", 220, 220); !r) return r.error();
    if (auto err = s.StartTLS(host)) return err;
    // Extensions announced before TLS no longer count, so the server is asked again and the new
    // answer replaces the old one.
    ext = greet(s);
    if (!ext) return ext.error();
  }
  if (auth) {
    if (auto err = authenticate(s, host, *auth)) return err;
  }
  return deliver(s, *ext, from, to, msg);
}

}  // namespace smtp
