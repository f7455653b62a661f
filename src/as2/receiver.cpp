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
  if (auto e = out.open(fsglob::Join(inbox, name), 0666, base::AtomicFile::Place::Staged)) {
    return base::fail(e);
  }
  if (auto e = CopyTo(payload, out.fd())) return base::fail(e);
  return out;
}

}  // namespace

Received Receiver::Receive(const base::Context& ctx, const Headers& headers,
                           const std::string& bodyPath) {
  auto body = Blob::open(bodyPath);
  if (!body) {
    base::plogf("as2: cannot read a received body: {}", body.error().text());
    return {plain(500, "the body could not be read"), std::nullopt};
  }
  if (AS2ID(headers.get("AS2-From")).empty() || AS2ID(headers.get("AS2-To")).empty()) {
    return {plain(400, "AS2-From and AS2-To are required"), std::nullopt};
  }
  if (IsReceipt(headers, *body)) return receipt(ctx, headers, *body);
  if (headers.get("Message-ID").empty()) return {plain(400, "Message-ID is required"), std::nullopt};
  return message(ctx, headers, *body);
}

Received Receiver::message(const base::Context& ctx, const Headers& headers, const Blob& body) {
  const std::string from = AS2ID(headers.get("AS2-From"));
  const std::string to = AS2ID(headers.get("AS2-To"));
  const std::string messageId = headers.get("Message-ID");
  const ReceiptOptions options = RequestedReceipt(headers);

  std::optional<Partner> partner;
  std::optional<Identity> id;
  base::Error failure;
  std::optional<Opened> opened;
  std::string stored;
  bool duplicate = false;

  if (auto p = FindPartner(settings_.folder, from, to)) {
    partner = std::move(*p);
    if (auto loaded = LoadIdentity(settings_.folder, *partner)) {
      id = std::move(*loaded);
    } else {
      failure = loaded.error();
    }
  } else {
    failure = base::Error::wrap(fmt::format("as2: no partnership from {} to {}", base::quoted(from),
                                            base::quoted(to)),
                                ErrAuthentication);
  }
  std::string inbox = partner ? Resolve(settings_.folder, partner->Inbox) : std::string();
  if (!failure && partner->Inbox.empty()) {
    failure = base::Error(fmt::format("as2: partner {} has no inbox", partner->Name));
  }
  if (!failure) {
    std::error_code ec;
    std::filesystem::create_directories(inbox, ec);
    base::StagingTidy tidy(inbox);
    // Decrypted and decompressed data goes beside the inbox, on its file system.
    auto o = OpenMessage(ctx, headers, body, *partner, *id, options.micalg,
                         settings_.maxBytes * 10, inbox);
    if (!o) {
      failure = o.error();
    } else {
      opened = std::move(*o);
      auto staged =
          stagePayload(opened->payload, inbox, PayloadName(opened->payloadHeaders, messageId));
      if (!staged) {
        failure = staged.error();
      } else {
        std::lock_guard lock(storeLock);
        Store store(settings_.folder);
        duplicate = store.WasReceived(from, messageId);
        // Nothing received is ever replaced: a name that is taken gets a number.
        auto path = duplicate ? base::Result<std::string>() : staged->commitUnderFreeName();
        if (!path) {
          failure = path.error();
        } else if (!duplicate) {
          stored = *path;
          if (auto e = store.MarkReceived(from, messageId, stored)) {
            base::plogf("as2: {} stored as {}, but not recorded as received: {}", messageId,
                        stored, e.text());
          }
        }
      }
    }
  }
  if (failure && base::isCancelled(failure)) {
    return {plain(503, "the service is stopping"), std::nullopt};
  }

  std::string failureName = failure ? FailureName(failure) : std::string();
  if (failure) {
    base::plogf("as2: message {} from {} refused ({}): {}", messageId, base::quoted(from),
                failureName, failure.text());
  } else {
    base::plogf("as2: message {} from {} {}", messageId, base::quoted(from),
                duplicate ? "received again; stored before, not stored twice"
                          : "stored as " + stored);
  }
  if (!options.wanted) {
    if (failure) return {plain(400, failureName), std::nullopt};
    return {Reply{}, std::nullopt};
  }

  ReceiptRequest req;
  req.originalMessageId = messageId;
  req.ourID = partner ? partner->OurID : to;
  req.partnerID = partner ? partner->PartnerID : from;
  if (opened) {
    req.mic = opened->mic;
    req.micalg = opened->micalg;
  }
  req.failure = failureName;
  req.explanation = explanation(failureName, messageId);
  if (options.signedWanted && id && id->ourCert && id->ourKey) {
    req.cert = &*id->ourCert;
    req.key = &*id->ourKey;
    req.signMicalg = options.micalg.empty() ? "sha-256" : options.micalg;
  }
  auto receipt = BuildReceipt(ctx, req);
  if (!receipt) {
    base::plogf("as2: no receipt for {}: {}", messageId, receipt.error().text());
    return {plain(500, "the receipt could not be made"), std::nullopt};
  }
  Reply reply;
  // A receipt goes to the sender's address only for a message whose sender
  // is known: an unknown one gets it in the reply, so that no stranger can
  // make the service post to an address of its choosing.
  bool authenticated = partner && !(failure && failure.is(ErrAuthentication));
  bool async = !options.asyncURL.empty() && authenticated &&
               (options.asyncURL.rfind("http://", 0) == 0 || options.asyncURL.rfind("https://", 0) == 0);
  if (async) {
    reply.headers.add("Content-Type", "text/plain; charset=utf-8");
    reply.body = "The receipt follows at the address given.\n";
    return {std::move(reply), AsyncReceipt{options.asyncURL, std::move(receipt->headers),
                                           std::move(receipt->body)}};
  }
  reply.headers = std::move(receipt->headers);
  reply.body = std::move(receipt->body);
  return {std::move(reply), std::nullopt};
}

Received Receiver::receipt(const base::Context& ctx, const Headers& headers, const Blob& body) {
  const std::string from = AS2ID(headers.get("AS2-From"));
  const std::string to = AS2ID(headers.get("AS2-To"));
  auto partner = FindPartner(settings_.folder, from, to);
  if (!partner) return {plain(403, "no partnership for these AS2 IDs"), std::nullopt};
  auto cert = Certificate::Load(Resolve(settings_.folder, partner->PartnerCert));
  if (!cert) {
    base::plogf("as2: receipt from {} not read: {}", base::quoted(from), cert.error().text());
    return {plain(500, "the partner's certificate could not be read"), std::nullopt};
  }
  auto r = ReadReceipt(ctx, headers, body, *cert);
  if (!r) {
    base::plogf("as2: receipt from {} refused: {}", base::quoted(from), r.error().text());
    return {plain(400, "the receipt could not be verified"), std::nullopt};
  }
  Store store(settings_.folder);
  if (!store.IsPending(from, r->originalMessageId)) {
    base::plogf("as2: receipt from {} for {}, which waits for none, passed over", base::quoted(from),
                r->originalMessageId);
    return {plain(200, "no message waits for this receipt"), std::nullopt};
  }
  if (auto e = store.PutReceipt(r->originalMessageId, headers, body)) {
    base::plogf("as2: receipt for {} not kept: {}", r->originalMessageId, e.text());
    return {plain(500, "the receipt could not be kept"), std::nullopt};
  }
  return {plain(200, "receipt accepted"), std::nullopt};
}

}  // namespace as2
