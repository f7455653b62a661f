/*
 * Handles what partners post: messages, whose payload goes to an inbox, and receipts for messages
 * we sent. receive sorts the two apart. For a message, process does the work and notes each result
 * in an Outcome, and answer turns that into a receipt, so a failure halfway still has the facts
 * gathered before it. Duplicate check, move into the inbox and the record of it happen under one
 * lock. An asynchronous receipt is handed back to the caller, not posted here.
 */
#include "as2/receiver.h"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>

#include "as2/cms.h"
#include "as2/identity.h"
#include "as2/incoming.h"
#include "as2/mdn.h"
#include "as2/partner.h"
#include "as2/store.h"
#include "base/atomicfile.h"
#include "base/proclog.h"
#include "base/quote.h"
#include "base/staging.h"
#include "fsglob/path.h"

namespace as2 {
namespace {

// Checking for a message received before and recording it are one step, so
// that a message sent twice at once is stored once.
std::mutex storeLock;

Reply plain(int status, std::string text) {
  Reply r;
  r.status = status;
  r.headers.add("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(text) + "\n";
  return r;
}

// What the partner reads in a receipt about a failure; the details, which
// may name our files, go to the process log only.
std::string explanation(const std::string& failure, const std::string& messageId) {
  // The failure is the short name that message takes from failureName; an empty one means success.
  if (failure.empty()) {
    return fmt::format("The AS2 message {} was received and its content stored.", messageId);
  }
  if (failure == "authentication-failed") {
    return fmt::format("The AS2 message {} was refused: its sender could not be authenticated.",
                       messageId);
  }
  return fmt::format("The AS2 message {} was not processed: {}.", messageId, failure);
}

// Writes the payload into the inbox's staging folder, to be renamed into
// place (or dropped) by the caller.
base::Result<base::AtomicFile> stagePayload(const Blob& payload, const std::string& inbox,
                                            const std::string& name) {
  base::AtomicFile out;
  // The file does not appear under its final name here; that takes commitUnderFreeName in process.
  if (auto e = out.open(fsglob::join(inbox, name), 0666, base::AtomicFile::Place::Staged)) {
    return base::fail(e);
  }
  if (auto e = copyTo(payload, out.fd())) return base::fail(e);
  return out;
}

}  // namespace

Received Receiver::receive(const base::Context& ctx, const Headers& headers,
                           const std::string& bodyPath) {
  auto body = Blob::open(bodyPath);
  if (!body) {
    base::plogf("as2: cannot read a received body: {}", body.error().text());
    return {plain(500, "the body could not be read"), std::nullopt};
  }
  // Both IDs are needed before anything else, since they select the partnership for messages and
  // receipts alike.
  if (as2ID(headers.get("AS2-From")).empty() || as2ID(headers.get("AS2-To")).empty()) {
    return {plain(400, "AS2-From and AS2-To are required"), std::nullopt};
  }
  // Tested before the Message-ID check, so a receipt needs no Message-ID of its own.
  if (isReceipt(headers, *body)) return receipt(ctx, headers, *body);
  if (headers.get("Message-ID").empty())
    return {plain(400, "Message-ID is required"), std::nullopt};
  return message(ctx, headers, *body);
}

// What became of one message: its partnership, what it held, where it went.
struct Receiver::Outcome {
  std::string from, to, messageId;
  std::optional<Partner> partner;
  std::optional<Identity> id;
  std::optional<Opened> opened;
  std::string stored;  // the inbox file, when written now
  bool duplicate = false;
  // Empty while all goes well; a duplicate is not a failure.
  base::Error failure;
};

Received Receiver::message(const base::Context& ctx, const Headers& headers, const Blob& body) {
  // Read before the message is opened, because process needs the MIC algorithm asked for and even
  // a refusal may have to be answered with a receipt.
  const ReceiptOptions options = requestedReceipt(headers);
  Outcome o;
  o.from = as2ID(headers.get("AS2-From"));
  o.to = as2ID(headers.get("AS2-To"));
  o.messageId = headers.get("Message-ID");
  process(ctx, headers, body, options.micalg, o);
  // A stop on our side says nothing about the message, so no receipt is made that would tell the
  // partner it was refused.
  if (o.failure && base::isCanceled(o.failure)) {
    return {plain(503, "the service is stopping"), std::nullopt};
  }
  // Only this short name goes to the partner; the full text stays in the process log.
  std::string refusal = o.failure ? failureName(o.failure) : std::string();
  if (o.failure) {
    base::plogf("as2: message {} from {} refused ({}): {}", o.messageId, base::quoted(o.from),
                refusal, o.failure.text());
  } else {
    base::plogf(
        "as2: message {} from {} {}", o.messageId, base::quoted(o.from),
        o.duplicate ? "received again; stored before, not stored twice" : "stored as " + o.stored);
  }
  // Without a receipt the HTTP status is all the sender learns, so a failure must show there.
  if (!options.wanted) {
    if (o.failure) return {plain(400, refusal), std::nullopt};
    return {Reply{}, std::nullopt};
  }
  return answer(ctx, o, options, refusal);
}

void Receiver::process(const base::Context& ctx, const Headers& headers, const Blob& body,
                       const std::string& micalg, Outcome& o) {
  auto partner = findPartner(settings_.folder, o.from, o.to);
  if (!partner) {
    // Wrapped around ErrAuthentication so that answer treats the sender as unknown and keeps the
    // receipt in the reply.
    o.failure = base::Error::wrap(
        fmt::format("as2: no partnership from {} to {}", base::quoted(o.from), base::quoted(o.to)),
        ErrAuthentication);
    return;
  }
  // Stored at once, not at the end: answer uses the partnership and the identity for the receipt
  // even if a later step fails.
  o.partner = std::move(*partner);
  auto id = loadIdentity(settings_.folder, *o.partner);
  if (!id) {
    o.failure = id.error();
    return;
  }
  o.id = std::move(*id);
  if (o.partner->Inbox.empty()) {
    o.failure = base::Error(fmt::format("as2: partner {} has no inbox", o.partner->Name));
    return;
  }
  const std::string inbox = resolve(settings_.folder, o.partner->Inbox);
  std::error_code ec;
  std::filesystem::create_directories(inbox, ec);
  base::StagingTidy tidy(inbox);
  // Decrypted and decompressed data goes beside the inbox, on its file system.
  auto opened =
      openMessage(ctx, headers, body, *o.partner, *o.id, micalg, settings_.maxBytes * 10, inbox);
  if (!opened) {
    o.failure = opened.error();
    return;
  }
  // Set before the payload is written, so that a receipt about a storage failure still carries the
  // MIC.
  o.opened = std::move(*opened);
  // The slow copying is done before the lock is taken; under the lock only the rename and the
  // bookkeeping remain.
  auto staged =
      stagePayload(o.opened->payload, inbox, payloadName(o.opened->payloadHeaders, o.messageId));
  if (!staged) {
    o.failure = staged.error();
    return;
  }
  // Held to the end of the function. Released between wasReceived and markReceived, two copies of
  // a message arriving together could both count as new.
  std::lock_guard lock(storeLock);
  Store store(settings_.folder);
  // The sender is part of the key, so equal Message-IDs from two partners do not clash.
  o.duplicate = store.wasReceived(o.from, o.messageId);
  // Not a failure: the partner gets a success receipt again, with the MIC from this opening, in
  // case the first one was lost.
  if (o.duplicate) return;  // the staged copy is dropped
  // Nothing received is ever replaced: a name that is taken gets a number.
  auto path = staged->commitUnderFreeName();
  if (!path) {
    o.failure = path.error();
    return;
  }
  o.stored = *path;
  // Only logged, because the file is already in the inbox and the receipt has to say that the
  // message was received.
  if (auto e = store.markReceived(o.from, o.messageId, o.stored)) {
    base::plogf("as2: {} stored as {}, but not recorded as received: {}", o.messageId, o.stored,
                e.text());
  }
}

// Builds the receipt from whatever process got done, for success and failure alike, then decides
// whether it goes into the reply or back to the caller as an AsyncReceipt.
Received Receiver::answer(const base::Context& ctx, const Outcome& o, const ReceiptOptions& options,
                          const std::string& refusal) {
  ReceiptRequest req;
  req.originalMessageId = o.messageId;
  // Without a partnership the IDs of the message itself are used, so that even an unknown sender
  // gets a receipt.
  req.ourID = o.partner ? o.partner->OurID : o.to;
  req.partnerID = o.partner ? o.partner->PartnerID : o.from;
  // A message that could not be opened has no MIC to return.
  if (o.opened) {
    req.mic = o.opened->mic;
    req.micalg = o.opened->micalg;
  }
  req.failure = refusal;
  req.explanation = explanation(refusal, o.messageId);
  // A wanted signature is left out when we have no certificate or key, for instance because the
  // identity did not load; the receipt then goes unsigned.
  if (options.signedWanted && o.id && o.id->ourCert && o.id->ourKey) {
    // These point into the Outcome, which must live until buildReceipt returns.
    req.cert = &*o.id->ourCert;
    req.key = &*o.id->ourKey;
    req.signMicalg = options.micalg.empty() ? "sha-256" : options.micalg;
  }
  auto receipt = buildReceipt(ctx, req);
  if (!receipt) {
    base::plogf("as2: no receipt for {}: {}", o.messageId, receipt.error().text());
    return {plain(500, "the receipt could not be made"), std::nullopt};
  }
  // A receipt goes to the sender's address only for a message whose sender
  // is known: an unknown one gets it in the reply, so that no stranger can
  // make the service post to an address of its choosing.
  bool authenticated = o.partner && !(o.failure && o.failure.is(ErrAuthentication));
  const std::string& url = options.asyncURL;
  bool async = !url.empty() && authenticated &&
               (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
  Reply reply;
  if (async) {
    reply.headers.add("Content-Type", "text/plain; charset=utf-8");
    // The reply only announces the receipt; the caller of receive has to post the AsyncReceipt.
    reply.body = "The receipt follows at the address given.\n";
    return {std::move(reply),
            AsyncReceipt{url, std::move(receipt->headers), std::move(receipt->body)}};
  }
  reply.headers = std::move(receipt->headers);
  reply.body = std::move(receipt->body);
  return {std::move(reply), std::nullopt};
}

// Takes in a partner's receipt for a message of ours. It is read against the partner's certificate
// first, and only then is the store asked whether a message waits for it.
Received Receiver::receipt(const base::Context& ctx, const Headers& headers, const Blob& body) {
  const std::string from = as2ID(headers.get("AS2-From"));
  const std::string to = as2ID(headers.get("AS2-To"));
  auto partner = findPartner(settings_.folder, from, to);
  if (!partner) return {plain(403, "no partnership for these AS2 IDs"), std::nullopt};
  auto cert = Certificate::Load(resolve(settings_.folder, partner->PartnerCert));
  if (!cert) {
    base::plogf("as2: receipt from {} not read: {}", base::quoted(from), cert.error().text());
    return {plain(500, "the partner's certificate could not be read"), std::nullopt};
  }
  auto r = readReceipt(ctx, headers, body, *cert);
  if (!r) {
    base::plogf("as2: receipt from {} refused: {}", base::quoted(from), r.error().text());
    return {plain(400, "the receipt could not be verified"), std::nullopt};
  }
  Store store(settings_.folder);
  // Looked up by partner as well as message, so one partner cannot settle a message sent to
  // another. A repeated or unexpected receipt is answered with 200 and not kept, as sending it
  // again would change nothing.
  if (!store.isPending(from, r->originalMessageId)) {
    base::plogf("as2: receipt from {} for {}, which waits for none, passed over",
                base::quoted(from), r->originalMessageId);
    return {plain(200, "no message waits for this receipt"), std::nullopt};
  }
  // The header fields and body are kept as they came, not the parsed result. On failure the 500
  // tells the partner that the receipt did not get through.
  if (auto e = store.putReceipt(r->originalMessageId, headers, body)) {
    base::plogf("as2: receipt for {} not kept: {}", r->originalMessageId, e.text());
    return {plain(500, "the receipt could not be kept"), std::nullopt};
  }
  return {plain(200, "receipt accepted"), std::nullopt};
}

}  // namespace as2
