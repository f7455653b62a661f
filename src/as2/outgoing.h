#pragma once

// Building an AS2 message from a file: the payload part, compressed, signed
// and encrypted as the partnership says, with the AS2 header fields.

#include <string>

#include "as2/blob.h"
#include "as2/identity.h"
#include "as2/mime.h"
#include "as2/partner.h"
#include "base/context.h"
#include "base/error.h"

namespace as2 {

/// A message ready to post: its HTTP header fields and body, its Message-ID
/// and the MIC that the partner's receipt must return.
struct Outgoing {
  Headers headers;
  Pieces body;
  std::string messageId;
  std::string mic;  // the digest bytes
  std::string micalg;
};

/// The MIME type of a payload by what it holds: X12, EDIFACT, XML, or
/// application/octet-stream.
std::string payloadType(const Blob& payload);

/// A new Message-ID, "<random@host>".
std::string newMessageID();

/// The message that carries `payload` under the name `filename` to the
/// partner. Intermediate data (compressed and encrypted forms) goes to
/// temporary files in `tempDir`.
[[nodiscard]] base::Result<Outgoing> buildMessage(const base::Context& ctx, const Partner& partner,
                                                  const Identity& id, const Blob& payload,
                                                  const std::string& filename,
                                                  const std::string& tempDir);

/// "Tue, 15 Nov 1994 08:12:31 +0000" for now, the form of a Date field.
std::string dateField();

}  // namespace as2
