#pragma once

// The AS2 folder's state: which messages were received (so that a message
// sent again is acknowledged again but stored once), which of our messages
// wait for a receipt sent to our receiver, and the receipts that came for
// them. Every record is a small file, written whole or not at all.

#include <chrono>
#include <optional>
#include <string>

#include "as2/blob.h"
#include "as2/mime.h"
#include "base/error.h"

namespace as2 {

class Store {
 public:
  explicit Store(const std::string& as2Folder);

  /// True when the partner's message `messageId` was stored before.
  bool wasReceived(const std::string& partnerID, const std::string& messageId) const;
  /// Records that the partner's message was stored as `file`.
  [[nodiscard]] base::Error markReceived(const std::string& partnerID, const std::string& messageId,
                                         const std::string& file);

  /// Records that our message waits for a receipt at our receiver; records
  /// of a week ago and older are removed on the way.
  [[nodiscard]] base::Error addPending(const std::string& partnerID, const std::string& messageId);
  /// True while our message waits for its receipt from `partnerID`.
  bool isPending(const std::string& partnerID, const std::string& messageId) const;
  /// Keeps the receipt for a waiting message, as a MIME entity file.
  [[nodiscard]] base::Error putReceipt(const std::string& messageId, const Headers& headers,
                                       const Blob& body);
  /// The receipt that came for `messageId`, if one did.
  [[nodiscard]] base::Result<std::optional<Blob>> receiptFor(const std::string& messageId) const;
  /// Forgets the waiting message and its receipt.
  void Done(const std::string& messageId);

 private:
  std::string file(const char* kind, const std::string& key) const;
  void sweep(const char* kind, std::chrono::hours age) const;

  std::string root_;
};

/// A key for file names: the SHA-256 of `text` in hexadecimal.
std::string hashName(const std::string& text);

}  // namespace as2
