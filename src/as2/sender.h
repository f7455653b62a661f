#pragma once

// as2: AS2 (RFC 4130), EDI files sent over HTTP with signed receipts. The
// sending side (this header: Sender, one file to one partner), the receiving
// side (receiver.h: Receiver, one function per POST), receipts delivered
// later at the sender's address (courier.h), partner files and the AS2
// folder's state (partner.h, jsonfile.h, store.h); under them the bytes read
// at offsets (blob.h: Blob, Pieces), MIME (mime.h), CMS (cms.h, ber.h),
// receipts (mdn.h) and the HTTP client (http.h), so that a message of
// gigabytes is never held in memory. It knows no job and no HTTP server:
// the as2 task and vemorun's receiver drive it.

#include <string>

#include "as2/http.h"
#include "as2/identity.h"
#include "as2/partner.h"
#include "base/context.h"
#include "base/error.h"

namespace as2 {

/// The outcome of sending one file.
struct SendResult {
  std::string messageId;
  /// The receipt's disposition ("processed", "processed/error:
  /// decryption-failed"), or empty when no receipt could be read.
  std::string disposition;
  /// Why the file must stay and be sent again: a negative, missing or
  /// false receipt, or a failed exchange. Empty when the partner has it.
  base::Error err;
  /// The partner could not be reached at all, so the next file would fare
  /// no better.
  bool unreachable = false;
};

/// Sends files to one partner.
class Sender {
 public:
  /// `folder` is the AS2 folder; temporary data goes to `tempDir` (the
  /// system's when empty).
  Sender(std::string folder, Partner partner, Identity id, std::string tempDir = {})
      : folder_(std::move(folder)),
        partner_(std::move(partner)),
        id_(std::move(id)),
        tempDir_(std::move(tempDir)) {}

  /// Sends the file at `path` as one message and waits for its receipt,
  /// in the reply or, for a partnership with AsyncMDN, at our receiver.
  /// The receipt must be signed by the partner and return our MIC.
  SendResult Send(const base::Context& ctx, const std::string& path);

  /// Limits of the exchange; the idle limit is the partnership's Timeout.
  HttpLimits limits;

 private:
  SendResult waitForReceipt(const base::Context& ctx, SendResult result, const std::string& mic,
                            const std::string& micalg);

  std::string folder_;
  Partner partner_;
  Identity id_;
  std::string tempDir_;
};

}  // namespace as2
