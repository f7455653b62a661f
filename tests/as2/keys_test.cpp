// Keys, certificates and partner files: what is refused, and why.

#include "as2/keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "as2/ber.h"
#include "as2/cms.h"
#include "as2/partner.h"
#include "support/as2_identities.h"
#include "support/as2_partnership.h"
#include "support/tempdir.h"

namespace {

using testsupport::makeIdentity;
using testsupport::TempDir;

// The first load proves the key itself is good, so the refusal after the chmod can come only from
// the mode. 0640 adds just the group's read bit, which shows that access for the group alone is
// enough to refuse.
TEST(Keys, KeyFilesThatOthersMayReadAreRefused) {
  TempDir dir;
  auto id = makeIdentity(dir.str(), "k");
  ASSERT_TRUE(as2::PrivateKey::Load(id.key, ""));
  ::chmod(id.key.c_str(), 0640);
  auto key = as2::PrivateKey::Load(id.key, "");
  ASSERT_FALSE(key);
  EXPECT_EQ(
      key.error().text(),
      "as2: key file " + id.key + " may be read by other users; allow its owner only (chmod 600)");
}

// Opening with the right password first rules out a broken key file as the cause of the later
// failures.
TEST(Keys, EncryptedKeysOpenWithTheirPasswordOnly) {
  TempDir dir;
  auto id = makeIdentity(dir.str(), "k", -1, 30, "s3cret");
  EXPECT_TRUE(as2::PrivateKey::Load(id.key, "s3cret"));
  // The empty string stands for a caller who gave no password; the capitals show that case counts.
  for (const char* wrong : {"", "S3CRET"}) {
    auto key = as2::PrivateKey::Load(id.key, wrong);
    ASSERT_FALSE(key);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(key.error().text().rfind("as2: cannot read the private key " + id.key, 0), 0u)
        << key.error().text();
  }
}

// The two numbers given to makeIdentity set the validity span relative to now: -30 to -1 is
// already over, 2 to 30 has not begun. Both certificates load without complaint, since validity is
// judged by checkValid and by signature verification, not by Load.
TEST(Keys, CertificatesOutsideTheirValidityAreRefusedForSignatures) {
  TempDir dir;
  auto expired = makeIdentity(dir.str(), "old", -30, -1);
  auto future = makeIdentity(dir.str(), "new", 2, 30);
  auto now = std::chrono::system_clock::now();
  auto old = as2::Certificate::Load(expired.cert);
  // Only the text before the date is compared, because the date changes with the day the test
  // runs.
  EXPECT_EQ(
      old->checkValid(now).text().rfind("as2: certificate " + expired.cert + " expired on ", 0),
      0u);
  EXPECT_EQ(as2::Certificate::Load(future.cert)
                ->checkValid(now)
                .text()
                .rfind("as2: certificate " + future.cert + " is not valid before ", 0),
            0u);
  // A signature by the expired certificate does not authenticate its sender.
  base::Context ctx;
  as2::Pieces content{as2::Blob::fromString("content")};
  auto sig =
      as2::signDetached(ctx, content, *old, *as2::PrivateKey::Load(expired.key, ""), "sha-256");
  // Signing with the expired identity must succeed, or the refusal below would have no signature
  // to judge.
  ASSERT_TRUE(sig);
  auto verified = as2::verifyDetached(ctx, content, sig->der, *old, "sha-256");
  ASSERT_FALSE(verified);
  // The error's kind is checked rather than its wording, so callers can tell a failed
  // authentication from other errors.
  EXPECT_TRUE(verified.error().is(as2::ErrAuthentication)) << verified.error().text();
  EXPECT_FALSE(as2::Certificate::Load(dir / "missing.pem"));
  testsupport::writeFile(dir / "junk.pem", "not a certificate");
  EXPECT_EQ(as2::Certificate::Load(dir / "junk.pem").error().text(),
            "as2: no certificate in " + (dir / "junk.pem"));
}

// Each input must end in its own exact message, which shows that the decoder stopped at the
// intended check and not at some later one. The certificate and key are valid, so the failures
// come from the data alone.
TEST(Cms, MalformedStructuresFailWithoutReadingPastTheirData) {
  TempDir dir;
  auto id = makeIdentity(dir.str(), "k");
  auto cert = *as2::Certificate::Load(id.cert);
  auto key = *as2::PrivateKey::Load(id.key, "");
  // A hundred nested openings, two bytes each and none closed. The case that uses them must be
  // refused at the second level, before the depth matters.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "\x30\x80";
  struct Case {
    std::string der;
    std::string error;
  };
  // The entry built with an explicit size of 3 holds a zero byte; as a plain literal it would end
  // there and test a two-byte input instead.
  const Case cases[] = {
      {"", "cms: malformed encoding: element cut short"},
      {"\x30", "cms: malformed encoding: element cut short"},
      {"\x30\x84\xff\xff\xff\xff", "cms: malformed encoding: element longer than the data"},
      {"\x30\x89\x01\x02\x03\x04\x05\x06\x07\x08\x09", "cms: malformed encoding: length too long"},
      {"\x04\x80", "cms: malformed encoding: indefinite length of a primitive element"},
      {std::string("\x04\x01\x00", 3),
       "cms: malformed encoding: content info expected, found identifier 0x04"},
      {"\x30\x05\x06\x03\x2a\x03\x04", "cms: not enveloped data"},
      {"\x1f\x01", "cms: malformed encoding: long identifier"},
      {"\x30\x80" + deep, "cms: malformed encoding: content type expected, found identifier 0x30"},
  };
  base::Context ctx;
  for (const Case& c : cases) {
    auto out = as2::decrypt(ctx, as2::Blob::fromString(c.der), cert, key, "");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), c.error);
  }
}

// One packed message is opened three ways: with a limit that fits, with one that is too small, and
// with its tail missing. Success in the first shows that the message is sound before the other two
// fail.
TEST(Cms, DecompressionStopsAtItsLimitAndAtCutData) {
  base::Context ctx;
  std::string zeros(1 << 20, '\0');
  auto packed = as2::compress(ctx, {as2::Blob::fromString(zeros)}, "");
  ASSERT_TRUE(packed);
  std::string der;
  for (const as2::Blob& b : *packed) der += *b.str(1 << 22);
  // 1,048,576 zeros must shrink below 5,000 bytes, which proves the content was compressed and not
  // merely wrapped.
  EXPECT_LT(der.size(), 5000u);
  // The limit equals the content's size exactly, so reaching it is allowed and only passing it
  // fails.
  auto whole = as2::decompress(ctx, as2::Blob::fromString(der), 1 << 20, "");
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->size(), zeros.size());
  EXPECT_EQ(as2::decompress(ctx, as2::Blob::fromString(der), 1000, "").error().text(),
            "cms: decompressed data larger than 1000 bytes");
  // The structure claims more bytes than there are.
  EXPECT_EQ(as2::decompress(ctx, as2::Blob::fromString(der.substr(0, der.size() - 10)), 1 << 20, "")
                .error()
                .text(),
            "cms: malformed encoding: element longer than the data");
}

// The literals are joined from pieces because a hex escape takes every hex digit after it: "\x02"
// followed directly by "ab" would be read as one escape. The last literal carries its length, 6,
// since its zero bytes would otherwise end it.
TEST(Cms, ContentInSegmentsIsReadAsOneString) {
  // An octet string of three segments, nested one level, in indefinite form.
  std::string seg = std::string("\x24\x80", 2) + "\x04\x02" + "ab" + "\x24\x80" + "\x04\x01" + "c" +
                    std::string("\0\0\x04\x00\0\0", 6);
  as2::ber::Reader r(as2::Blob::fromString(seg));
  auto e = r.at(0);
  ASSERT_TRUE(e);
  std::uint64_t end = 0;
  auto pieces = r.octets(*e, &end);
  ASSERT_TRUE(pieces) << pieces.error().text();
  std::string joined;
  for (const as2::Blob& b : *pieces) joined += *b.str(10);
  EXPECT_EQ(joined, "abc");
  // The string states no total length, so the reader must report where it ended: after the outer
  // closing mark, at byte 17 of 17.
  EXPECT_EQ(end, seg.size());
}

// Follows one partner through save and load, then breaks its fields one by one. The environment
// variable holds for the whole process, so it is set before the first save and removed at the end
// to keep it from other tests.
TEST(Partners, FilesKeepTheKeyPasswordProtectedAndCheckTheirValues) {
  TempDir dir;
  ::setenv("VEMOSERVER_KEYFILE", (dir / "machine.key").c_str(), 1);
  testsupport::Partnership p;
  p.toThem.KeyPassword = "pa55word";
  // savePartner returns an Error, which is true on failure, so ASSERT_FALSE here means the save
  // worked; the Result of loadPartner reads the other way round.
  ASSERT_FALSE(as2::savePartner(p.ours, p.toThem));
  std::string text = testsupport::readFile(p.ours + "/partners/acme.json");
  // Looks in the raw file, because a load would give back the plain password whether or not it was
  // stored protected.
  EXPECT_EQ(text.find("pa55word"), std::string::npos);
  EXPECT_NE(text.find("\"KeyPassword\": \"vemoprot1:"), std::string::npos);
  auto back = as2::loadPartner(p.ours, "acme");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->KeyPassword, "pa55word");
  EXPECT_EQ(back->Sign, "sha-256");
  EXPECT_EQ(as2::partnerNames(p.ours), std::vector<std::string>{"acme"});

  // A hand-written file without the algorithms gets the safe defaults.
  testsupport::writeFile(p.ours + "/partners/min.json",
                         R"({"OurID": "A", "PartnerID": "B", "URL": "https://b.example/as2",
                             "PartnerCert": "b.pem", "OurCert": "a.pem", "OurKey": "a.key"})");
  auto min = as2::loadPartner(p.ours, "min");
  ASSERT_TRUE(min) << min.error().text();
  EXPECT_EQ(min->Encrypt, "aes256-cbc");
  EXPECT_EQ(min->Timeout, 300);

  struct Case {
    std::function<void(as2::Partner&)> change;
    std::string error;
  };
  // The OurKey case relies on the partner's Sign still being sha-256: it is signing that makes the
  // key necessary.
  const Case cases[] = {
      {[](as2::Partner& x) { x.Name = "../x"; },
       "as2: partner \"../x\": the name must be a file name"},
      {[](as2::Partner& x) { x.OurID = ""; },
       "as2: partner \"acme\": our AS2 ID must be 1 to 128 printable characters"},
      {[](as2::Partner& x) { x.PartnerID = "A\nB"; },
       "as2: partner \"acme\": the partner's AS2 ID must be 1 to 128 printable characters"},
      {[](as2::Partner& x) { x.URL = "file:///etc/passwd"; },
       "as2: partner \"acme\": the URL must start with http:// or https://"},
      {[](as2::Partner& x) { x.Sign = "md5"; },
       "as2: partner \"acme\": Sign must be sha-256, sha-1 or empty"},
      {[](as2::Partner& x) { x.Encrypt = "rc2"; },
       "as2: partner \"acme\": Encrypt must be aes256-cbc, aes128-cbc, 3des or empty"},
      {[](as2::Partner& x) { x.OurKey = ""; },
       "as2: partner \"acme\": signing needs our certificate and key"},
      {[](as2::Partner& x) { x.Timeout = 0; },
       "as2: partner \"acme\": the timeout must be a positive number of seconds"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one bad field from hiding the next, so the message can only
    // concern the field just changed.
    as2::Partner x = p.toThem;
    c.change(x);
    EXPECT_EQ(as2::savePartner(p.ours, x).text(), c.error);
  }
  // Joined as a path, this name would lead back to the acme.json saved above, so the refusal shows
  // that the name itself is checked and not just whether a file exists.
  EXPECT_EQ(as2::loadPartner(p.ours, "../partners/acme").error().text(),
            "as2: no partner \"../partners/acme\"");
  ::unsetenv("VEMOSERVER_KEYFILE");
}

}  // namespace
