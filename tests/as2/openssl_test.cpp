// Against the openssl and curl commands: messages signed and encrypted with
// `openssl cms`, posted with curl to our receiver, and our receipts checked
// with `openssl cms -verify`. (Debian's openssl is built without zlib and
// cannot compress; compressed messages come from the libas2 peer.)

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "as2/receiver.h"
#include "support/as2_partnership.h"
#include "support/http_server.h"

namespace {

using testsupport::Partnership;

// Throws on any exit status but zero, so a step that fails ends the test there and not at a later
// check. The command goes through the shell, so file paths in it must not need quoting.
void run(const std::string& cmd) {
  if (std::system((cmd + " 2>>/dev/null").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// Collects standard output up to its end and ignores the exit status: when openssl refuses a
// receipt, its words are what the failing check should show. Output may be binary, hence the
// append by length.
std::string output(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

struct OpensslPeer : ::testing::Test {
  // Declared before the server, whose handler reads it from another call path; members are
  // destroyed in reverse order, so the server goes first.
  Partnership p;
  testsupport::HttpServer ours{[this](const as2::Headers& h, const std::string& body) {
    // A new Receiver for each request, so what it must remember between messages, such as the IDs
    // already seen, cannot rest in the object itself.
    return as2::Receiver({p.ours}).receive(base::Context(), h, body).reply;
  }};
  std::string order = "ISA*00*          *00*~GS*PO~ST*850*0001~SE*2*0001~GE*1*1~IEA*1*1~\n";
  int messages = 0;

  // The file holds header fields and payload together, because that whole entity is what gets
  // signed and what the MIC is taken over. The filename given here is the one expected in the
  // inbox.
  void SetUp() override {
    testsupport::writeFile(
        p.dir / "entity",
        "Content-Type: application/edi-x12\r\nContent-Transfer-Encoding: binary\r\n"
        "Content-Disposition: attachment; filename=\"order.x12\"\r\n\r\n" +
            order);
  }

  // Signs the entity as `signer` (a multipart/signed S/MIME message with CR LF line ends).
  std::string sign(const testsupport::TestIdentity& signer) {
    // -binary keeps openssl from changing line ends: the order ends in a bare LF, and with a CR
    // added the digest would differ from mic(). The output file is overwritten by each call, so a
    // result must be used before the next one is made.
    std::string out = p.dir / "signed.eml";
    run("openssl cms -sign -binary -crlfeol -md sha256 -signer " + signer.cert + " -inkey " +
        signer.key + " -in " + p.dir / "entity" + " -out " + out);
    return out;
  }

  // Encrypts the file `in` for us into DER.
  std::string encrypt(const std::string& in) {
    // The input is the whole signed message with its header block, so decrypting gives an entity
    // that states its own type. DER has no header block, which is why callers pass the content
    // type themselves.
    std::string out = p.dir / "encrypted.der";
    run("openssl cms -encrypt -binary -aes256 -in " + in + " -outform DER -out " + out + " " +
        p.us.cert);
    return out;
  }

  // Posts `body` with the header fields of `headerFile` (an S/MIME file's
  // header block, or none) and the AS2 fields; returns the receipt as an
  // S/MIME message file.
  std::string post(const std::string& bodyFile, const std::string& contentType,
                   const std::string& messageId, const std::string& from = "ACME") {
    // Numbered so that the replies of one test do not overwrite each other.
    std::string reply = p.dir / ("reply" + std::to_string(++messages));
    // Header fields and body go to separate files. The fields stand in single quotes for the
    // shell, which keeps the double quotes around a boundary intact. --data-binary sends the file
    // unchanged, where curl's plain data option would strip line ends. No separate delivery
    // address is given, so the receipt is due in the reply.
    run("curl -sS -o " + reply + ".body -D " + reply + ".head" + " -H 'AS2-Version: 1.2'" +
        " -H 'AS2-From: " + from + "' -H 'AS2-To: VEMO' -H 'Message-ID: " + messageId + "'" +
        " -H 'Disposition-Notification-To: acme@example.com'" +
        " -H 'Disposition-Notification-Options: signed-receipt-protocol=optional, pkcs7-signature;"
        " signed-receipt-micalg=optional, sha-256'" +
        " -H 'Content-Type: " + contentType + "' --data-binary @" + bodyFile + " " + ours.url());
    // The reply as one MIME message: its Content-Type field, then its body.
    std::string head = testsupport::readFile(reply + ".head");
    // Matched in exactly this spelling. Without the field, substr throws and the test fails here.
    std::size_t at = head.find("Content-Type:");
    std::string ct = head.substr(at, head.find("\r\n", at) - at);
    testsupport::writeFile(reply + ".eml", "MIME-Version: 1.0\r\n" + ct + "\r\n\r\n" +
                                               testsupport::readFile(reply + ".body"));
    return reply + ".eml";
  }

  // The body of a signed S/MIME file and its Content-Type.
  std::pair<std::string, std::string> split(const std::string& smime) {
    std::string text = testsupport::readFile(smime);
    std::size_t end = text.find("\r\n\r\n");
    std::string head = text.substr(0, end);
    std::size_t at = head.find("Content-Type: ");
    std::string ct = head.substr(at + 14);
    ct = ct.substr(0, ct.find("\r\n\r\n"));
    // Unfold the field.
    std::string flat;
    // Takes out each CR LF, the second increment coming from the loop: "multipart/signed;", CR LF,
    // " boundary=x" becomes one line. This also joins any field that follows onto the value, so
    // the return below cuts it off at MIME-Version.
    for (std::size_t i = 0; i < ct.size(); ++i) {
      if (ct.compare(i, 2, "\r\n") == 0) {
        ++i;
        continue;
      }
      flat += ct[i];
    }
    flat = flat.substr(0, flat.find("\r"));
    // Everything after the empty line, byte for byte, since the signed part inside must not
    // change. The file is reused by each call.
    testsupport::writeFile(p.dir / "body", text.substr(end + 4));
    return {p.dir / "body", flat.substr(0, flat.find("MIME-Version") == std::string::npos
                                               ? flat.size()
                                               : flat.find("MIME-Version"))};
  }

  // The receipt, verified by openssl against our certificate: its
  // disposition-notification text, or what openssl said.
  std::string verifiedReceipt(const std::string& receipt) {
    // openssl prints its verdict to standard error and the signed content to standard output; both
    // are joined so that one text can be searched for either.
    return output("openssl cms -verify -in " + receipt + " -CAfile " + p.us.cert + " 2>&1");
  }

  // SHA-256 over the entity with its header fields, in base64 as the receipt gives it. -w0 keeps
  // it on one line.
  std::string mic() {
    std::string digest =
        output("openssl dgst -sha256 -binary " + p.dir / "entity" + " | base64 -w0");
    return digest;
  }
};

TEST_F(OpensslPeer, SignedAndEncryptedMessagesGetReceiptsOpensslVerifies) {
  // Signed only.
  auto [signedBody, signedType] = split(sign(p.them));
  // With encryption still agreed, a message that is just signed would be refused.
  p.toThem.Encrypt = "";
  p.save();
  std::string receipt = post(signedBody, signedType, "<signed-1@acme>");
  std::string text = verifiedReceipt(receipt);
  EXPECT_NE(text.find("Verification successful"), std::string::npos) << text;
  // The line end is part of the text looked for: "processed/error: ..." would otherwise match as
  // well.
  EXPECT_NE(text.find("Disposition: automatic-action/MDN-sent-automatically; processed\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Original-Message-ID: <signed-1@acme>"), std::string::npos) << text;
  EXPECT_NE(text.find("Received-Content-MIC: " + mic() + ", sha-256"), std::string::npos) << text;
  EXPECT_TRUE(testsupport::holds(p.ourInbox() + "/order.x12", order));

  // Signed, then encrypted for us.
  p.toThem.Encrypt = "aes256-cbc";
  p.save();
  std::string receipt2 = post(encrypt(sign(p.them)),
                              "application/pkcs7-mime; smime-type=enveloped-data", "<enc-1@acme>");
  std::string text2 = verifiedReceipt(receipt2);
  EXPECT_NE(text2.find("Verification successful"), std::string::npos) << text2;
  EXPECT_NE(text2.find("; processed\r\n"), std::string::npos) << text2;
  // The same MIC as before, though the body sent was another: it is taken over the signed entity
  // inside and not over the encrypted bytes.
  EXPECT_NE(text2.find("Received-Content-MIC: " + mic() + ", sha-256"), std::string::npos) << text2;
  // A new message ID with the same filename. The first file stays and the second gets a number
  // before its extension.
  EXPECT_TRUE(testsupport::holds(p.ourInbox() + "/order.1.x12", order));
}

TEST_F(OpensslPeer, FaultyMessagesGetTheirDispositionAndNothingIsStored) {
  p.toThem.Encrypt = "";
  p.save();
  auto stranger = testsupport::makeIdentity(p.dir / "keys", "stranger");
  auto expired = testsupport::makeIdentity(p.dir / "keys", "expired", -20, -1);
  // `make` is called when its turn comes, because the cases share files and change the
  // partnership. Order counts: the expired certificate stays in place for the cases after it,
  // which fail before or without it.
  struct Case {
    const char* name;
    std::function<std::pair<std::string, std::string>()> make;
    std::string from;
    std::string failure;
  };
  const Case cases[] = {
      {"tampered",
       [&] {
         auto [body, type] = split(sign(p.them));
         std::string text = testsupport::readFile(body);
         // Six characters for six, so the structure and length stay intact and just the digest no
         // longer fits.
         text.replace(text.find("ST*850"), 6, "ST*855");
         testsupport::writeFile(body, text);
         return std::make_pair(body, type);
       },
       "ACME", "integrity-check-failed"},
      {"another signer", [&] { return split(sign(stranger)); }, "ACME", "authentication-failed"},
      {"expired signer",
       [&] {
         // Our side is told to expect this very certificate, so the refusal comes from its dates
         // and not from an unfamiliar key.
         p.toThem.PartnerCert = expired.cert;
         p.save();
         return split(sign(expired));
       },
       "ACME", "authentication-failed"},
      {"unknown partner", [&] { return split(sign(p.them)); }, "NOBODY", "authentication-failed"},
      {"cut body",
       [&] {
         p.toThem.Encrypt = "aes256-cbc";
         p.save();
         std::string enc = encrypt(sign(p.them));
         std::string text = testsupport::readFile(enc);
         testsupport::writeFile(enc, text.substr(0, text.size() / 2));
         return std::make_pair(enc,
                               std::string("application/pkcs7-mime; smime-type=enveloped-data"));
       },
       "ACME", "decryption-failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [body, type] = c.make();
    // The case name gives each message its own ID, so none is answered as a repeat of an earlier
    // one.
    std::string receipt = post(body, type, std::string("<") + c.name + "@acme>", c.from);
    // A stranger's receipt is not signed: nobody's key is there to sign it for.
    std::string text = c.from == "ACME"
                           ? output("openssl cms -verify -noverify -in " + receipt + " 2>&1")
                           : testsupport::readFile(receipt);
    EXPECT_NE(text.find("; processed/error: " + c.failure + "\r\n"), std::string::npos) << text;
    // The inbox is shared by all cases and checked after each, so the trace names the case that
    // let something through.
    EXPECT_TRUE(testsupport::filesIn(p.ourInbox()).empty());
  }
}

TEST_F(OpensslPeer, AReplayedMessageIsAcknowledgedAgainAndStoredOnce) {
  p.toThem.Encrypt = "";
  p.save();
  auto [body, type] = split(sign(p.them));
  // Same ID, same bytes. The sender may have lost the first receipt, so the second answer must be
  // positive too.
  for (int i = 0; i < 2; ++i) {
    std::string text = verifiedReceipt(post(body, type, "<same@acme>"));
    EXPECT_NE(text.find("; processed\r\n"), std::string::npos) << text;
  }
  // A second copy would show up as order.1.x12.
  EXPECT_EQ(testsupport::filesIn(p.ourInbox()), std::vector<std::string>{"order.x12"});
}

}  // namespace
