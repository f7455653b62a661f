#pragma once

// smtp: the SMTP client: one message to its recipients over STARTTLS with
// PLAIN authentication (this header: sendMail), the command and reply codec
// (codec.h) and the session over a line connection (session.h). It knows
// no job: the runtime's mail sender calls it.

#include <chrono>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace smtp {

/// PLAIN credentials (RFC 4616), bound to the host name they are meant for.
struct PlainAuth {
  std::string identity, username, password, host;
};

/// Reported when PLAIN credentials would cross an unencrypted link to a
/// host other than the local machine.
extern const base::Error ErrUnencrypted;
/// Reported when the credentials are bound to another host than the server's.
extern const base::Error ErrWrongHost;

/// Sends one message to `to` through the server at `addr` ("host:port"),
/// with STARTTLS when offered (verified against `host`) and PLAIN
/// authentication when `auth` is given. The whole exchange has a time
/// limit and ends at once when `ctx` is canceled.
[[nodiscard]] base::Error sendMail(const base::Context& ctx, const std::string& host,
                                   const std::string& addr, const PlainAuth* auth,
                                   const std::string& from, const std::vector<std::string>& to,
                                   const std::string& msg,
                                   std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace smtp
