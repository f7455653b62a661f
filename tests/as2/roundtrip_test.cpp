// Messages built by the sending side and opened by the receiving side, in
// every combination of signing, encryption and compression, with the
// receipt read back and its MIC compared.

#include <gtest/gtest.h>

#include <string>

#include "as2/mdn.h"
#include "as2/outgoing.h"
#include "as2/receiver.h"
#include "support/as2_partnership.h"
#include "support/tempdir.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

const std::string kOrder =
    "ISA*00*          *00*          *ZZ*VEMO           *ZZ*ACME           *240101*1200*U*00401*"
    "000000001*0*P*>~GS*PO*VEMO*ACME*20240101*1200*1*X*004010~ST*850*0001~BEG*00*NE*PO1**20240101~"
    "SE*3*0001~GE*1*1~IEA*1*000000001~\r\n";

// An empty sign or encrypt string switches that step off. Neither pointer may be null, because the
// name generator of the suite dereferences both.
struct Variant {
  const char* sign;
  const char* encrypt;
  bool compress;
};

class RoundTrip : public ::testing::TestWithParam<Variant> {};

TEST_P(RoundTrip, ThePayloadArrivesWholeAndTheReceiptReturnsTheMIC) {
  const Variant v = GetParam();
  testsupport::Partnership p;
  // Both partner records get the same options, so the receiving side demands just what the sending
  // side does. If only one were changed, an unsigned message could be answered with
  // insufficient-message-security instead of being stored.
  for (as2::Partner* side : {&p.toThem, &p.toUs}) {
    side->Sign = v.sign;
    side->Encrypt = v.encrypt;
    side->Compress = v.compress;
  }
  p.save();
  std::string payload = kOrder;
  for (int i = 0; i < 2000; ++i) payload += kOrder;  // compresses well
  writeFile(p.dir / "order.x12", payload);

  base::Context ctx;
  auto msg = as2::buildMessage(ctx, p.toThem, p.ourIdentity(),
                               *as2::Blob::open(p.dir / "order.x12"), "order.x12", "");
  ASSERT_TRUE(msg) << msg.error().text();
  // The receiver is given the body as the path of a file, so the pieces of the built message have
  // to be written out first.
  testsupport::writePieces(p.dir / "body", msg->body);

  as2::Receiver receiver({p.theirs});
  as2::Received got = receiver.receive(ctx, msg->headers, p.dir / "body");
  ASSERT_EQ(got.reply.status, 200) << got.reply.body.substr(0, 2000);
  // This field carries a receipt that is to be posted later to another URL. None was asked for
  // here, so the receipt is in the reply itself and the field stays empty.
  EXPECT_FALSE(got.receipt);
  EXPECT_TRUE(testsupport::holds(p.theirInbox() + "/order.x12", payload));

  auto receipt = as2::readReceipt(ctx, got.reply.headers, as2::Blob::fromString(got.reply.body),
                                  p.ourIdentity().partner);
  ASSERT_TRUE(receipt) << receipt.error().text() << "\n" << got.reply.body.substr(0, 2000);
  // This holds for the variants with an unsigned message too: signing the receipt does not depend
  // on signing the message.
  EXPECT_TRUE(receipt->signedReceipt);
  EXPECT_TRUE(receipt->positive()) << receipt->disposition;
  EXPECT_EQ(receipt->summary(), "processed");
  EXPECT_EQ(receipt->originalMessageId, msg->messageId);
  // The sender fixed its MIC while building, the receiver worked out its own from what it
  // unpacked. They agree only if both hashed the same bytes with the same algorithm, so the
  // algorithm is compared as well.
  EXPECT_EQ(receipt->mic, msg->mic);
  EXPECT_EQ(receipt->micalg, msg->micalg);
}

// Signing, encryption and compression on or off give eight combinations. The other two entries
// bring in sha-1 with aes128-cbc and sha-256 with 3des.
INSTANTIATE_TEST_SUITE_P(
    Options, RoundTrip,
    ::testing::Values(Variant{"sha-256", "aes256-cbc", false},
                      Variant{"sha-256", "aes256-cbc", true}, Variant{"sha-1", "aes128-cbc", false},
                      Variant{"sha-256", "3des", true}, Variant{"sha-256", "", false},
                      Variant{"sha-256", "", true}, Variant{"", "aes256-cbc", false},
                      Variant{"", "aes128-cbc", true}, Variant{"", "", false},
                      Variant{"", "", true}),
    [](const ::testing::TestParamInfo<Variant>& param) {
      const Variant& v = param.param;
      // For example, sha-256 with aes256-cbc and compression becomes
      // sha_256_aes256_cbc_compressed, and the variant with everything off becomes unsigned_clear.
      // Two variants must not end up with the same name, or gtest refuses the suite.
      std::string name = std::string(*v.sign ? v.sign : "unsigned") + "_" +
                         (*v.encrypt ? v.encrypt : "clear") + (v.compress ? "_compressed" : "");
      for (char& c : name) {
        // gtest does not accept a hyphen in a test name. The cast matters because isalnum is
        // undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(RoundTripHeaders, TheMessageCarriesTheAS2Fields) {
  testsupport::Partnership p;
  // buildMessage gets this record directly, so the change needs no save. The URL must come back as
  // Receipt-Delivery-Option.
  p.toThem.AsyncMDN = "http://127.0.0.1:4080/as2";
  writeFile(p.dir / "a.xml", "<?xml version=\"1.0\"?><a/>");
  base::Context ctx;
  auto msg = as2::buildMessage(ctx, p.toThem, p.ourIdentity(), *as2::Blob::open(p.dir / "a.xml"),
                               "a.xml", "");
  ASSERT_TRUE(msg);
  const as2::Headers& h = msg->headers;
  EXPECT_EQ(h.get("AS2-Version"), "1.2");
  EXPECT_EQ(h.get("AS2-From"), "VEMO");
  EXPECT_EQ(h.get("AS2-To"), "ACME");
  EXPECT_EQ(h.get("EDIINT-Features"), "AS2-Reliability");
  EXPECT_EQ(h.get("Receipt-Delivery-Option"), "http://127.0.0.1:4080/as2");
  EXPECT_EQ(
      h.get("Disposition-Notification-Options"),
      "signed-receipt-protocol=optional, pkcs7-signature; signed-receipt-micalg=optional, sha-256");
  // Encryption is the outermost layer, so the header names the envelope and not the XML inside it.
  EXPECT_EQ(h.get("Content-Type"),
            "application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m");
  EXPECT_TRUE(msg->messageId.front() == '<' && msg->messageId.back() == '>');
  // The same file built twice must get two ids, since a receipt refers to its message by id.
  auto again = as2::buildMessage(ctx, p.toThem, p.ourIdentity(), *as2::Blob::open(p.dir / "a.xml"),
                                 "a.xml", "");
  EXPECT_NE(again->messageId, msg->messageId);
}

TEST(RoundTripHeaders, PayloadTypesFollowTheContent) {
  struct Case {
    std::string content;
    std::string type;
  };
  // The type comes from the first characters. A byte order mark, spaces and line ends ahead of ISA
  // are passed over, while unknown or empty content falls back to octet-stream.
  const Case cases[] = {
      {kOrder, "application/edi-x12"},
      {"\xef\xbb\xbf  \r\nISA*00", "application/edi-x12"},
      {"UNA:+.? 'UNB+UNOC:3", "application/edifact"},
      {"UNB+UNOA:1+SENDER", "application/edifact"},
      {"<?xml version=\"1.0\"?>", "application/xml"},
      {"PK\x03\x04", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as2::payloadType(as2::Blob::fromString(c.content)), c.type) << c.content;
  }
}

}  // namespace
