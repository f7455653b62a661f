// The receiving side against damaged, forged and repeated messages: each is
// answered with the disposition that names its fault, and nothing of it is
// written; a repeated message is acknowledged again but stored once.

#include "as2/receiver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "as2/mdn.h"
#include "as2/outgoing.h"
#include "as2/store.h"
#include "support/as2_partnership.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Partnership;

// "BEG*00*NE" must stay in this text: the tampering case below looks for it.
const std::string kOrder =
    "ISA*00*          *00*          *ZZ*VEMO           *ZZ*ACME           *240101*1200*U*00401*"
    "000000001*0*P*>~GS*PO*VEMO*ACME*20240101*1200*1*X*004010~ST*850*0001~BEG*00*NE*PO1**20240101~"
    "SE*3*0001~GE*1*1~IEA*1*000000001~\r\n";

// A message from ours to theirs, its body as text to damage at will.
struct Message {
  // `mic` is what the sender computed; tests compare it with the one in the receipt.
  as2::Headers headers;
  std::string body;
  std::string messageId;
  std::string mic;
};

// Uses p.toThem as it stands in memory, saved or not, so changes meant for the sender must be made
// before this call. The body comes as several blobs and is joined into one string that can be
// edited.
Message build(Partnership& p, const std::string& filename = "order.x12",
              const std::string& content = kOrder) {
  testsupport::writeFile(p.dir / "payload", content);
  base::Context ctx;
  auto msg = as2::buildMessage(ctx, p.toThem, p.ourIdentity(), *as2::Blob::open(p.dir / "payload"),
                               filename, "");
  if (!msg) throw std::runtime_error(msg.error().text());
  std::string body;
  for (const as2::Blob& b : msg->body) body += *b.str(1 << 30);
  return {msg->headers, body, msg->messageId, msg->mic};
}

// What the receiver answered, and the receipt in the reply read back.
struct Answer {
  // `receipt` stays empty when the reply is not a readable receipt, or when `got` holds one to be
  // sent separately.
  as2::Received got;
  std::optional<as2::Receipt> receipt;
};

// Hands the message to their receiver as a file, with no HTTP in between.
Answer post(Partnership& p, const as2::Headers& headers, const std::string& body) {
  testsupport::writeFile(p.dir / "body", body);
  base::Context ctx;
  Answer a{as2::Receiver({p.theirs}).receive(ctx, headers, p.dir / "body"), std::nullopt};
  if (a.got.reply.status == 200 && !a.got.reply.body.empty() && !a.got.receipt) {
    // Read with their certificate, as the original sender would. A receipt that does not pass
    // leaves the field empty, and the callers' checks then fail.
    auto r = as2::readReceipt(ctx, a.got.reply.headers, as2::Blob::fromString(a.got.reply.body),
                              *as2::Certificate::Load(p.them.cert));
    if (r) a.receipt = *r;
  }
  return a;
}

// Looks for stored files, for the temporary directory and for the record of received messages. The
// last matters because a refused message must not count as seen when it is sent again intact. Fits
// a partnership that has not yet accepted anything.
void expectNothingWritten(const Partnership& p) {
  EXPECT_TRUE(testsupport::filesIn(p.theirInbox()).empty());
  EXPECT_FALSE(fs::exists(p.theirInbox() + "/.vemotmp"));
  EXPECT_FALSE(fs::exists(p.theirs + "/state/received"));
}

// Changes the first occurrence. It throws when there is none, so a damage that misses its target
// cannot leave a case testing an intact message.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  std::size_t at = s.find(from);
  if (at == std::string::npos) throw std::runtime_error("not in the message: " + from);
  return s.replace(at, from.size(), to);
}

TEST(Receiver, RefusesFaultyMessagesWithTheirDispositionAndWritesNothing) {
  // An empty function means that step is skipped. The steps run in the order of the fields, with
  // the message built between `setUp` and `change`.
  struct Case {
    const char* name;
    std::function<void(Partnership&)> setUp;   // before the message is built
    std::function<void(Partnership&)> change;  // after: the receiver's view
    std::function<void(Message&)> damage;
    std::string failure;
    bool signedReceipt = true;
  };
  const auto stranger = [](Partnership& p) {
    return testsupport::makeIdentity(p.dir / "keys", "stranger");
  };
  // p.toThem is the sender's view and p.toUs the receiver's. Changing one of them makes the sides
  // disagree, as when Sign is cleared for the sender alone. Several cases drop encryption so that
  // the text can be edited; they still expect their own fault and not insufficient security, so
  // signature and structure are judged before the agreement is.
  const Case cases[] = {
      {"tampered payload", [](Partnership& p) { p.toThem.Encrypt = ""; }, nullptr,
       [](Message& m) { m.body = replaced(m.body, "BEG*00*NE", "BEG*00*XX"); },
       "integrity-check-failed"},
      {"signed by another key", nullptr,
       [&](Partnership& p) {
         p.toUs.PartnerCert = stranger(p).cert;
         // The receiver works from the saved settings, so a change to its view needs this; changes
         // to p.toThem for build() do not.
         p.save();
       },
       nullptr, "authentication-failed"},
      {"encrypted for another key",
       [&](Partnership& p) { p.toThem.PartnerCert = stranger(p).cert; }, nullptr, nullptr,
       "decryption-failed"},
      {"cut encrypted body", nullptr, nullptr, [](Message& m) { m.body.resize(m.body.size() / 2); },
       "decryption-failed"},
      {"cut signed body", [](Partnership& p) { p.toThem.Encrypt = ""; }, nullptr,
       [](Message& m) { m.body.resize(m.body.size() - 300); }, "unexpected-processing-error"},
      {"garbage for an encrypted body", nullptr, nullptr,
       [](Message& m) { m.body = std::string(5000, '\x30'); }, "decryption-failed"},
      {"unsigned where signatures are agreed", [](Partnership& p) { p.toThem.Sign = ""; }, nullptr,
       nullptr, "insufficient-message-security"},
      {"clear where encryption is agreed", [](Partnership& p) { p.toThem.Encrypt = ""; }, nullptr,
       nullptr, "insufficient-message-security"},
      {"compressed garbage",
       [](Partnership& p) {
         // Both sides give up signing and encryption. Otherwise the bare message would be refused
         // for lack of security in place of its broken compression.
         p.toThem.Encrypt = "";
         p.toThem.Sign = "";
         p.toUs.Encrypt = "";
         p.toUs.Sign = "";
         p.save();
       },
       nullptr,
       [](Message& m) {
         m.headers.set("Content-Type", "application/pkcs7-mime; smime-type=compressed-data");
         // The length is given because the last byte is zero and would be lost from a C string.
         m.body = std::string("\x30\x03\x06\x01\x00", 5);
       },
       "decompression-failed"},
      {"unknown partner", nullptr, nullptr, [](Message& m) { m.headers.set("AS2-From", "NOBODY"); },
       "authentication-failed", false},
      {"wrong boundary", [](Partnership& p) { p.toThem.Encrypt = ""; }, nullptr,
       [](Message& m) {
         std::string ct = m.headers.get("Content-Type");
         // The type now announces a boundary that does not occur in the body.
         m.headers.set("Content-Type", replaced(ct, "boundary=", "boundary=x"));
       },
       "unexpected-processing-error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh partnership for each case, so that neither settings nor stored files carry over.
    Partnership p;
    if (c.setUp) c.setUp(p);
    Message m = build(p);
    if (c.change) c.change(p);
    if (c.damage) c.damage(m);
    Answer a = post(p, m.headers, m.body);
    // A refused message still gets status 200: the HTTP exchange worked, and the receipt carries
    // the bad news.
    EXPECT_EQ(a.got.reply.status, 200);
    ASSERT_TRUE(a.receipt) << a.got.reply.body.substr(0, 500);
    EXPECT_EQ(a.receipt->summary(), "processed/error: " + c.failure);
    EXPECT_EQ(a.receipt->originalMessageId, m.messageId);
    // Signed in all cases but the unknown partner's.
    EXPECT_EQ(a.receipt->signedReceipt, c.signedReceipt);
    expectNothingWritten(p);
  }
}

// Both answers must carry the sender's MIC, so the repeat gets a full receipt and not a bare
// acknowledgement.
TEST(Receiver, AMessageSentAgainIsAcknowledgedAgainButStoredOnce) {
  Partnership p;
  Message m = build(p);
  Answer first = post(p, m.headers, m.body);
  Answer again = post(p, m.headers, m.body);
  for (const Answer* a : {&first, &again}) {
    ASSERT_TRUE(a->receipt);
    EXPECT_TRUE(a->receipt->positive());
    EXPECT_EQ(a->receipt->mic, m.mic);
  }
  EXPECT_EQ(testsupport::filesIn(p.theirInbox()), std::vector<std::string>{"order.x12"});
  // The same file in a new message is a new message: AS2 delivers at least once.
  Message resent = build(p);
  EXPECT_TRUE(post(p, resent.headers, resent.body).receipt->positive());
  EXPECT_EQ(testsupport::filesIn(p.theirInbox()),
            (std::vector<std::string>{"order.1.x12", "order.x12"}));
}

TEST(Receiver, NamesComeFromThePayloadOrElseTheMessageID) {
  struct Case {
    std::string filename;
    bool kept;
  };
  // A name is kept if it is a plain one, spaces included. Separators of either kind, "..", a
  // leading dot and an empty name are turned down, so a sender can neither leave the inbox nor hit
  // the temporary directory. The message is accepted all the same.
  const Case cases[] = {
      {"in voice 7.edi", true},
      {"../../etc/passwd", false},
      {"a/b.edi", false},
      {"..", false},
      {".vemotmp", false},
      {".hidden", false},
      {"", false},
      {"c\\d.edi", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    Partnership p;
    Message m = build(p, c.filename);
    ASSERT_TRUE(post(p, m.headers, m.body).receipt->positive());
    // The fallback is the message ID without its angle brackets: "<a@b>" is stored as "a@b", hence
    // the start at 1 and the length less 2.
    std::string expected = c.kept ? c.filename : m.messageId.substr(1, m.messageId.size() - 2);
    EXPECT_EQ(testsupport::filesIn(p.theirInbox()), std::vector<std::string>{expected});
  }
}

TEST(Receiver, RequestsWithoutTheAS2FieldsOrAReceiptGetPlainStatuses) {
  Partnership p;
  Message m = build(p);
  as2::Headers noFrom = m.headers;
  // An empty value counts as a missing one. Without sender or ID no receipt could be addressed, so
  // the answer is a plain 400.
  noFrom.set("AS2-From", "");
  EXPECT_EQ(post(p, noFrom, m.body).got.reply.status, 400);
  as2::Headers noId = m.headers;
  noId.set("Message-ID", "");
  EXPECT_EQ(post(p, noId, m.body).got.reply.status, 400);
  // Without a receipt asked for: the status alone tells.
  as2::Headers noReceipt = m.headers;
  noReceipt.set("Disposition-Notification-To", "");
  // Copied without the field, so that it is absent and not just empty.
  as2::Headers filtered;
  for (const auto& [k, v] : noReceipt.fields()) {
    if (k != "Disposition-Notification-To") filtered.add(k, v);
  }
  // The first 100 bytes of an encrypted body. With no receipt to carry the fault, the status turns
  // to 400 and the body names it.
  Answer bad = post(p, filtered, m.body.substr(0, 100));
  EXPECT_EQ(bad.got.reply.status, 400);
  EXPECT_EQ(bad.got.reply.body, "decryption-failed\n");
  // The same message ID as the cut one before it: that failure must not make this a repeat, or the
  // file would never be stored.
  Answer good = post(p, filtered, m.body);
  EXPECT_EQ(good.got.reply.status, 200);
  EXPECT_TRUE(good.got.reply.body.empty());
  EXPECT_EQ(testsupport::filesIn(p.theirInbox()), std::vector<std::string>{"order.x12"});
}

TEST(Receiver, DeepOrManyPartedPayloadsAreRefusedWithoutDescending) {
  Partnership p;
  // Clears both settings on both sides, so the payload's structure is reached without a signature
  // or encryption in the way.
  for (as2::Partner* side : {&p.toThem, &p.toUs}) side->Sign = side->Encrypt = "";
  p.save();
  Message m = build(p);
  std::string body;
  // Each level opens the boundary the one before it announced: "--b0" declares b1, and the
  // thousandth, "--b999", declares b1000.
  for (int i = 0; i < 1000; ++i)
    body += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=b" +
            std::to_string(i + 1) + "\r\n\r\n";
  m.headers.set("Content-Type", "multipart/mixed; boundary=b0");
  Answer a = post(p, m.headers, body);
  ASSERT_TRUE(a.receipt);
  EXPECT_EQ(a.receipt->summary(), "processed/error: unexpected-processing-error");
  expectNothingWritten(p);
}

TEST(Receiver, AsksForAsynchronousReceiptsArePostedLaterOnlyForKnownSenders) {
  Partnership p;
  // The address travels in the message as a request. The receiver does not connect to it; it hands
  // the finished receipt back for someone else to post, so nothing has to listen there.
  p.toThem.AsyncMDN = "http://127.0.0.1:7/receipts";
  Message m = build(p);
  Answer a = post(p, m.headers, m.body);
  EXPECT_EQ(a.got.reply.status, 200);
  // The 200 just confirms arrival; the outcome is in this separate receipt.
  ASSERT_TRUE(a.got.receipt);
  EXPECT_EQ(a.got.receipt->url, "http://127.0.0.1:7/receipts");
  base::Context ctx;
  auto r = as2::readReceipt(ctx, a.got.receipt->headers, as2::Blob::fromString(a.got.receipt->body),
                            p.ourIdentity().partner);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->positive());
  EXPECT_EQ(r->mic, m.mic);

  // A sender that cannot be authenticated gets its receipt in the reply.
  m.headers.set("AS2-From", "NOBODY");
  Answer stranger = post(p, m.headers, m.body);
  // Otherwise anyone could have us post to an address of their choosing by naming it in a message.
  EXPECT_FALSE(stranger.got.receipt);
  ASSERT_TRUE(stranger.receipt);
  EXPECT_EQ(stranger.receipt->summary(), "processed/error: authentication-failed");
}

TEST(Receiver, TakesReceiptsOnlyForOurMessagesThatWaitForThem) {
  Partnership p;
  // Theirs sends a receipt for our message as its receiver would; ours receives it.
  Message m = build(p);
  Answer a = post(p, m.headers, m.body);
  ASSERT_TRUE(a.receipt);
  as2::Headers receiptHeaders = a.got.reply.headers;
  base::Context ctx;
  as2::Receiver ours({p.ours});
  // A file of its own, since post() writes the message to "body".
  testsupport::writeFile(p.dir / "receipt", a.got.reply.body);

  // Nothing has been noted as waiting yet, so even a genuine, well-signed receipt is turned away.
  as2::Received unexpected = ours.receive(ctx, receiptHeaders, p.dir / "receipt");
  EXPECT_EQ(unexpected.reply.body, "no message waits for this receipt\n");
  as2::Store store(p.ours);
  // An empty error means success. From here on the store expects a receipt from ACME for this ID.
  ASSERT_FALSE(store.addPending("ACME", m.messageId));
  // The very same receipt is now taken, so the refusal before left nothing behind that blocks it.
  as2::Received kept = ours.receive(ctx, receiptHeaders, p.dir / "receipt");
  EXPECT_EQ(kept.reply.status, 200);
  EXPECT_EQ(kept.reply.body, "receipt accepted\n");
  auto stored = store.receiptFor(m.messageId);
  // Two levels: the lookup itself can fail, and it can succeed without finding a receipt.
  ASSERT_TRUE(stored && *stored);
  auto entity = as2::readEntity(**stored);
  ASSERT_TRUE(entity);
  // The receipt is stored as a full entity with its header fields, so its signature can be checked
  // again later.
  auto r = as2::readReceipt(ctx, entity->headers, entity->body, p.ourIdentity().partner);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mic, m.mic);

  // A forged receipt (its signature another key's) is refused.
  p.toThem.PartnerCert = testsupport::makeIdentity(p.dir / "keys", "stranger").cert;
  p.save();
  // Ends the first wait and starts a new one for the same ID, so that the refusal below is due to
  // the signature and not to a missing entry.
  store.Done(m.messageId);
  ASSERT_FALSE(store.addPending("ACME", m.messageId));
  as2::Received forged = ours.receive(ctx, receiptHeaders, p.dir / "receipt");
  EXPECT_EQ(forged.reply.status, 400);
  // A refused receipt is not kept, so the message goes on waiting for a genuine one.
  EXPECT_FALSE(*store.receiptFor(m.messageId));
}

}  // namespace
