#include "smtp/session.h"

namespace smtp {

namespace {

// RFC 5321 allows 512 octets per reply line; leave room for lax servers.
constexpr std::size_t kMaxReplyLine = 8192;

}  // namespace

Session::Session(std::unique_ptr<net::Stream> stream, net::Deadline dl)
    : conn_(std::move(stream), kMaxReplyLine), dl_(std::move(dl)) {}

base::Result<Reply> Session::Read() {
  ReplyParser parser;
  for (;;) {
    auto line = conn_.readLine(dl_);
    if (!line && line.error().is(base::ErrEndOfInput)) {
      return base::fail(base::Error::wrap("smtp: connection closed by server", line.error()));
    }
    if (!line) return base::fail(line.error());
    auto done = parser.feed(*line);
    if (!done) return base::fail(done.error());
    if (*done) break;
  }
  return parser.reply();
}

base::Result<Reply> Session::expect(int lo, int hi) {
  auto reply = Read();
  if (reply && (reply->code < lo || reply->code > hi)) return base::fail(reply->asError());
  return reply;
}

base::Result<Reply> Session::Cmd(std::string_view command, int lo, int hi) {
  if (auto err = Send(command)) return base::fail(err);
  return expect(lo, hi);
}

base::Error Session::Send(std::string_view data) { return conn_.Write(data, dl_); }

base::Error Session::startTLS(const std::string& serverName) {
  return conn_.startTLS(serverName, dl_);
}

}  // namespace smtp
