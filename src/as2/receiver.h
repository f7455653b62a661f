#pragma once

// The receiving side of AS2: one function per POST that opens the message,
// stores its payload in the partner's inbox and answers with a receipt, in
// the reply or later at the address the sender gave. It knows nothing of
// the HTTP server that calls it.

#include <cstdint>
#include <optional>
#include <string>

#include "as2/mdn.h"
#include "as2/mime.h"
#include "base/context.h"

namespace as2 {

/// An HTTP reply.
struct Reply {
  int status = 200;
  Headers headers;
  std::string body;
};

/// A receipt to post to the sender's address after the reply.
struct AsyncReceipt {
  std::string url;
  Headers headers;
  std::string body;
};

/// What a POST gets: the reply now, and maybe a receipt to post later.
struct Received {
  Reply reply;
  std::optional<AsyncReceipt> receipt;
};

struct ReceiverSettings {
  /// The AS2 folder: partner files and state.
  std::string folder;
  /// The largest body accepted; decompressed data may grow to ten times it.
  std::uint64_t maxBytes = std::uint64_t{2} << 30;
};

class Receiver {
 public:
  explicit Receiver(ReceiverSettings settings) : settings_(std::move(settings)) {}

  /// Handles one POST whose header fields are `headers` and whose complete
  /// body is the file `bodyPath`: a message from a partner, or a receipt
  /// for one of ours that asked for it here.
  Received receive(const base::Context& ctx, const Headers& headers, const std::string& bodyPath);

 private:
  struct Outcome;
  Received message(const base::Context& ctx, const Headers& headers, const Blob& body);
  /// Finds the partnership, opens the message and stores its payload.
  void process(const base::Context& ctx, const Headers& headers, const Blob& body,
               const std::string& micalg, Outcome& o);
  /// The receipt for the message, in the reply or for later.
  Received answer(const base::Context& ctx, const Outcome& o, const ReceiptOptions& options,
                  const std::string& failureName);
  Received receipt(const base::Context& ctx, const Headers& headers, const Blob& body);

  ReceiverSettings settings_;
};

}  // namespace as2
