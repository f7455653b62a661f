#pragma once

// The sending side of AS2: one file to one partner, and the receipt that
// says whether the partner has it.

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
