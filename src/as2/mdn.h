#pragma once

// Receipts (message disposition notifications, RFC 3798 as AS2 uses them):
// what a message asks for, building a receipt, and reading one.

#include <string>

#include "as2/blob.h"
#include "as2/keys.h"
#include "as2/mime.h"
#include "base/context.h"
#include "base/error.h"

namespace as2 {

/// What a message asks of its receipt.
struct ReceiptOptions {
  bool wanted = false;        // Disposition-Notification-To was given
  bool signedWanted = false;  // a pkcs7-signature receipt was asked for
  std::string micalg;         // the first MIC algorithm asked for that is known here
  std::string asyncURL;       // Receipt-Delivery-Option: where to post it; empty: in the reply
};

/// The receipt options of a message's header fields.
ReceiptOptions requestedReceipt(const Headers& headers);

/// What a receipt says.
struct Receipt {
  std::string originalMessageId;
  std::string disposition;  // the Disposition field as sent
  std::string mic;          // the digest bytes of Received-Content-MIC
  std::string micalg;
  bool signedReceipt = false;

  /// The disposition after its action modes: "processed",
  /// "processed/error: decryption-failed".
  std::string summary() const;
  /// True for "processed", also with a warning.
  bool positive() const;
};

/// True when the message is a receipt: a report of dispositions, signed or not.
bool isReceipt(const Headers& headers, const Blob& body);

/// Reads the receipt of `headers` and `body`; a signed receipt must verify
/// against `signer` (ErrAuthentication, ErrIntegrity otherwise).
[[nodiscard]] base::Result<Receipt> readReceipt(const base::Context& ctx, const Headers& headers,
                                                const Blob& body, const Certificate& signer);

/// What a receipt for a received message says, and how it is signed.
struct ReceiptRequest {
  std::string originalMessageId;
  std::string ourID;
  std::string partnerID;
  std::string mic;  // the digest bytes; empty when none was computed
  std::string micalg;
  std::string failure;  // empty for "processed", else the error ("decryption-failed")
  std::string explanation;
  const Certificate* cert = nullptr;  // with key: sign the receipt
  const PrivateKey* key = nullptr;
  std::string signMicalg = "sha-256";
};

/// A receipt ready to send: its HTTP header fields and body.
struct ReceiptMessage {
  Headers headers;
  std::string body;
};

[[nodiscard]] base::Result<ReceiptMessage> buildReceipt(const base::Context& ctx,
                                                        const ReceiptRequest& request);

}  // namespace as2
