#pragma once

// Opening a received AS2 message: decrypting, verifying and decompressing it
// layer by layer down to its payload, and computing the MIC its receipt
// returns.

#include <cstdint>
#include <string>

#include "as2/blob.h"
#include "as2/identity.h"
#include "as2/mime.h"
#include "as2/partner.h"
#include "base/context.h"
#include "base/error.h"

namespace as2 {

/// Failures that a receipt reports by name (RFC 4130, 7.4.3; RFC 5402).
extern const base::Error ErrDecryptionFailed;
extern const base::Error ErrDecompressionFailed;
extern const base::Error ErrInsufficientSecurity;

/// The disposition modifier of a failure to open a message:
/// "authentication-failed", "decryption-failed", "integrity-check-failed",
/// "decompression-failed", "insufficient-message-security" or
/// "unexpected-processing-error".
std::string failureName(const base::Error& err);

/// A message opened down to its payload.
struct Opened {
  Headers payloadHeaders;
  Blob payload;  // the payload's content, its transfer encoding undone
  std::string mic;
  std::string micalg;
  bool wasSigned = false;
  bool wasEncrypted = false;
  bool wasCompressed = false;
};

/// Opens the message of `headers` and `body` from `partner`: decrypts it
/// with our key, verifies its signature against the partner's certificate,
/// decompresses it, and computes the MIC under `micalg` (the signature's own
/// digest when empty). A partnership that signs or encrypts refuses a
/// message that is not signed or encrypted. Intermediate data goes to
/// temporary files in `tempDir`; nothing grows beyond `limit` bytes.
[[nodiscard]] base::Result<Opened> openMessage(const base::Context& ctx, const Headers& headers,
                                               const Blob& body, const Partner& partner,
                                               const Identity& id, const std::string& micalg,
                                               std::uint64_t limit, const std::string& tempDir);

/// The name a received payload is stored under: the file name of its
/// Content-Disposition when that is a plain name, else one made from the
/// Message-ID; never a path.
std::string payloadName(const Headers& payloadHeaders, const std::string& messageId);

}  // namespace as2
