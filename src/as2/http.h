#pragma once

// The HTTP client of AS2 (libcurl): posts a message or a receipt and reads
// the reply, stopped at once when the job is.

#include <chrono>
#include <cstddef>
#include <string>

#include "as2/blob.h"
#include "as2/mime.h"
#include "base/context.h"
#include "base/error.h"

namespace as2 {

struct HttpRequest {
  std::string url;
  Headers headers;
  Pieces body;
};

struct HttpResponse {
  int status = 0;
  Headers headers;
  Blob body;
};

/// How long a connection may take, how long the exchange may go without a
/// byte moving (the partner decrypting a large file before it answers), and
/// how large a reply may be.
struct HttpLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds idle{300'000};
  std::size_t maxReply = std::size_t{1024} * 1024;
};

/// Posts `request` (http or https only, certificates checked against the
/// system's trusted roots or SSL_CERT_FILE) and returns the reply, whatever
/// its status. A stop of `ctx` ends the exchange at once with ctx.err().
[[nodiscard]] base::Result<HttpResponse> post(const base::Context& ctx, const HttpRequest& request,
                                              const HttpLimits& limits = {});

}  // namespace as2
