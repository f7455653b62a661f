/*
 * Sends one file to a partner as an AS2 message and judges by the receipt whether it arrived. Send
 * builds the message, posts it and reads the receipt from the reply, or, when the partner has
 * AsyncMDN, lets waitForReceipt poll the store for it. Both ways end in checkReceipt, whose error
 * becomes the result's. A pending record, once added, is removed on each way out.
 */
#include "as2/sender.h"

#include <fmt/format.h>

#include <chrono>

#include "as2/blob.h"
#include "as2/internal/ossl.h"
#include "as2/mdn.h"
#include "as2/outgoing.h"
#include "as2/store.h"
#include "base/quote.h"
#include "fsglob/path.h"

namespace as2 {
namespace {

std::string withoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// Compares OpenSSL's digest types, not the names, so two spellings of one algorithm match. A name
// that yields no digest matches nothing, not even itself.
bool sameDigest(const std::string& a, const std::string& b) {
  const EVP_MD* x = internal::digestOf(a);
  const EVP_MD* y = internal::digestOf(b);
  return x && y && EVP_MD_get_type(x) == EVP_MD_get_type(y);
}

// Whether `receipt` confirms that the partner has our message: for that
// message, signed, positive, with our MIC. Notes its disposition in `result`.
base::Error checkReceipt(const Receipt& receipt, const std::string& messageId,
                         const std::string& mic, const std::string& micalg, SendResult& result) {
  // Set before the checks, so that a rejected receipt still shows its disposition to the caller.
  result.disposition = receipt.summary();
  // Blanks are dropped on both sides, so "<a@ b>" still matches "<a@b>".
  if (withoutBlanks(receipt.originalMessageId) != withoutBlanks(messageId)) {
    return base::Error(fmt::format("as2: the receipt is for another message, {}",
                                   base::quoted(receipt.originalMessageId)));
  }
  // Tested before the disposition: an unsigned refusal is reported as unsigned, not as the
  // partner's answer.
  if (!receipt.signedReceipt) return base::Error("as2: the receipt is not signed");
  if (!receipt.positive()) {
    return base::Error(fmt::format("as2: the partner answered {}", result.disposition));
  }
  if (receipt.mic != mic || !sameDigest(receipt.micalg, micalg)) {
    return base::Error("as2: the receipt's MIC is not the one of the message sent");
  }
  return {};
}

}  // namespace

SendResult Sender::Send(const base::Context& ctx, const std::string& path) {
  SendResult result;
  auto payload = Blob::open(path);
  if (!payload) {
    result.err = payload.error();
    return result;
  }
  auto message =
      buildMessage(ctx, partner_, id_, *payload, std::string(fsglob::base(path)), tempDir_);
  if (!message) {
    result.err = message.error();
    return result;
  }
  result.messageId = message->messageId;
  bool async = !partner_.AsyncMDN.empty();
  Store store(folder_);
  if (async) {
    // Must come before the post, since the receipt can arrive while the post is still running.
    if (auto e = store.addPending(partner_.PartnerID, message->messageId)) {
      result.err = e;
      return result;
    }
  }
  HttpLimits lim = limits;
  lim.idle = std::chrono::seconds(partner_.Timeout);
  auto reply = post(ctx, HttpRequest{partner_.URL, message->headers, message->body}, lim);
  if (!reply) {
    if (async) store.Done(message->messageId);
    result.err = reply.error();
    // A cancellation on our side says nothing about the partner, so it does not count as
    // unreachable.
    result.unreachable = !base::isCanceled(reply.error());
    return result;
  }
  if (reply->status < 200 || reply->status > 299) {
    if (async) store.Done(message->messageId);
    result.err =
        base::Error(fmt::format("as2: {} answered HTTP status {}", partner_.URL, reply->status));
    return result;
  }
  if (async) return waitForReceipt(ctx, std::move(result), message->mic, message->micalg);
  auto receipt = readReceipt(ctx, reply->headers, reply->body, id_.partner);
  if (!receipt) {
    result.err = base::Error(
        fmt::format("as2: no receipt could be read from the reply: {}", receipt.error().text()));
    return result;
  }
  result.err = checkReceipt(*receipt, result.messageId, message->mic, message->micalg, result);
  return result;
}

// Looks for the receipt every 200 ms, for up to Timeout seconds counted from the end of the post:
// about 150 looks for a Timeout of 30. The store is read before the deadline is tested, so there
// is at least one look. The first receipt found ends the wait, even when it is unreadable or fails
// the check.
SendResult Sender::waitForReceipt(const base::Context& ctx, SendResult result,
                                  const std::string& mic, const std::string& micalg) {
  Store store(folder_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(partner_.Timeout);
  while (true) {
    auto found = store.receiptFor(result.messageId);
    if (!found) {
      result.err = found.error();
      break;
    }
    if (*found) {
      auto entity = readEntity(**found);
      auto receipt = entity ? readReceipt(ctx, entity->headers, entity->body, id_.partner)
                            : base::Result<Receipt>(base::fail(entity.error()));
      result.err =
          receipt ? checkReceipt(*receipt, result.messageId, mic, micalg, result) : receipt.error();
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      result.err =
          base::Error(fmt::format("as2: no receipt came within {} seconds", partner_.Timeout));
      break;
    }
    if (!ctx.sleepFor(std::chrono::milliseconds(200))) {
      result.err = ctx.err();
      break;
    }
  }
  // Each break leads here, so neither the pending record nor a receipt already read stays behind.
  store.Done(result.messageId);
  return result;
}

}  // namespace as2
