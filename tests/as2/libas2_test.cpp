// Against an independent AS2 implementation: libas2 (npm) run with node, as
// the receiving partner of our sender and as the sending partner of our
// receiver. Each side verifies the other's signed receipt and its MIC.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "as2/courier.h"
#include "as2/receiver.h"
#include "as2/sender.h"
#include "support/as2_partnership.h"
#include "support/childprocess.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::HttpServer;
using testsupport::Partnership;

// The script that plays the partner and its node_modules directory are both taken from below this
// path, which is built on the source directory fixed when the tests are compiled.
const std::string kPeerDir = std::string(VEMO_SOURCE_DIR) + "/tests/as2/peer";
// Node refuses RSA decryption with PKCS #1 v1.5 padding unless told; AS2
// partners transport their keys that way (see peer.js).
const std::string kRevert = "--security-revert=CVE-2023-46809";

// Tries two fixed places and not PATH; with node in both, /usr/bin wins. A missing node throws, so
// the test fails with the remedy in its message and is not skipped.
std::string nodeProgram() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
    std::string p = std::string(dir) + "/node";
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  throw std::runtime_error("node is not installed (scripts/install-deps.sh installs it)");
}

// Both tests call this before they start the peer, so a missing package shows up as this message
// and not as a peer that never answers.
void requirePeer() {
  if (!fs::exists(kPeerDir + "/node_modules/libas2")) {
    throw std::runtime_error(
        "libas2 is not installed: run npm ci in tests/as2/peer "
        "(scripts/install-deps.sh does)");
  }
}

// The first line of the peer's output that starts with `prefix`; node
// prints a warning line of its own first.
std::string lineStarting(ChildProcess& peer, const std::string& prefix,
                         std::chrono::seconds limit = std::chrono::seconds(60)) {
  // The limit applies to each of up to five reads, not to the whole search: with the default of 60
  // seconds the wait can reach five minutes. An empty line ends the search at once and is
  // returned, which the callers take as no answer.
  for (int i = 0; i < 5; ++i) {
    std::string line = peer.readLine(limit);
    if (line.rfind(prefix, 0) == 0 || line.empty()) return line;
  }
  return {};
}

// The node side's configuration: the partner ACME, whose key is "them".
std::string peerConfig(const Partnership& p, const std::string& extra) {
  // `extra` is put in just before the closing brace, so it must be empty or begin with a comma.
  // Values are written unescaped and must not hold quotes or backslashes.
  std::string path = p.dir / ("peer" + std::to_string(std::rand()) + ".json");
  // The stream is a temporary: it is closed at the end of this statement, so the file is complete
  // before its path is handed to the peer.
  std::ofstream(path) << "{\"id\": \"ACME\", \"partnerId\": \"VEMO\", \"cert\": \"" << p.them.cert
                      << "\", \"key\": \"" << p.them.key << "\", \"partnerCert\": \"" << p.us.cert
                      << "\", \"inbox\": \"" << p.dir / "peer-inbox"
                      << "\"" << extra << "}";
  return path;
}

// One combination of security settings, run in both directions. An empty `sign` or `encrypt` turns
// that step off. The two encrypt fields name the same cipher in the spelling each side takes, such
// as aes256-cbc for us and aes256-CBC for the peer.
struct Variant {
  const char* name;
  const char* sign;     // ours and the peer's
  const char* encrypt;  // ours
  const char* peerEncrypt;
  bool compress;
  bool async;
};

// The names become part of the test names, so they must be unique and consist of letters, digits
// and underscores. Eight rows and two tests give sixteen runs.
const Variant kVariants[] = {
    {"signed_encrypted", "sha-256", "aes256-cbc", "aes256-CBC", false, false},
    {"signed_encrypted_sha1_aes128", "sha-1", "aes128-cbc", "aes128-CBC", false, false},
    {"signed", "sha-256", "", "", false, false},
    {"encrypted", "", "aes256-cbc", "aes256-CBC", false, false},
    {"compressed_signed_encrypted", "sha-256", "aes256-cbc", "aes256-CBC", true, false},
    {"compressed", "", "", "", true, false},
    {"plain", "", "", "", false, false},
    {"async_signed_encrypted", "sha-256", "aes256-cbc", "aes256-CBC", false, true},
};

class Libas2 : public ::testing::TestWithParam<Variant> {};

TEST_P(Libas2, OurSenderToItsReceiver) {
  requirePeer();
  const Variant v = GetParam();
  Partnership p;
  fs::create_directories(p.dir / "peer-inbox");
  ChildProcess peer({nodeProgram(), kRevert, kPeerDir + "/peer.js", "receive", peerConfig(p, "")},
                    {}, p.dir / "peer.log");
  // The peer picks its port and reports it. "READY " has six characters, so from "READY 40123" the
  // text after position 6 gives port 40123.
  std::string ready = lineStarting(peer, "READY ", std::chrono::seconds(20));
  if (ready.empty()) throw std::runtime_error("the libas2 receiver did not start");
  int port = std::stoi(ready.substr(6));
  // Runs in all variants but gets a request just in the asynchronous one, where its address is
  // given to the peer as the place for the receipt.
  HttpServer ours([&](const as2::Headers& h, const std::string& body) {
    return as2::Receiver({p.ours}).receive(base::Context(), h, body).reply;
  });
  p.toThem.URL = "http://127.0.0.1:" + std::to_string(port) + "/as2";
  p.toThem.Sign = v.sign;
  p.toThem.Encrypt = v.encrypt;
  p.toThem.Compress = v.compress;
  if (v.async) p.toThem.AsyncMDN = ours.url();
  // Saving must come after the port is known and before loadPartner, which is given a directory
  // and a name and reads the settings back from there.
  p.save();

  const std::string order = "ISA*00*          *00*~GS*PO~ST*850*0001~SE*2*0001~GE*1*1~IEA*1*1~\n";
  testsupport::writeFile(p.dir / "order.x12", order);
  as2::Sender sender(p.ours, *as2::loadPartner(p.ours, "acme"), p.ourIdentity());
  as2::SendResult r = sender.Send(base::Context(), p.dir / "order.x12");
  // The log and the peer's report are fetched when the check fails, since gtest evaluates the
  // streamed text just then; a passing run does not wait the two seconds.
  EXPECT_FALSE(r.err) << r.err.text() << "\n"
                      << testsupport::readFile(p.dir / "peer.log") << "\n"
                      << lineStarting(peer, "{", std::chrono::seconds(2));
  // Holds for the asynchronous variant too: Send must not return before the separately posted
  // receipt has come in.
  EXPECT_EQ(r.disposition, "processed");
  EXPECT_TRUE(testsupport::holds(p.dir / "peer-inbox/order.x12", order));
}

TEST_P(Libas2, ItsSenderToOurReceiver) {
  requirePeer();
  const Variant v = GetParam();
  Partnership p;
  // Here our side receives, and its record of the partner says which security incoming messages
  // must have. Compression is not part of it; that is set in the peer's configuration alone.
  p.toThem.Sign = v.sign;
  p.toThem.Encrypt = v.encrypt;
  p.save();
  // Declared before the server whose handler uses it, so that it is destroyed after the server.
  as2::Courier courier(p.ours);
  HttpServer ours([&](const as2::Headers& h, const std::string& body) {
    as2::Received got = as2::Receiver({p.ours}).receive(base::Context(), h, body);
    // Set when the receipt has to travel in a request of its own; otherwise the reply already
    // carries it.
    if (got.receipt)
      base::ignoreError(courier.enqueue(*got.receipt), "the peer reports the outcome");
    return got.reply;
  });
  base::CancelSource stop;
  std::thread delivery([&] { courier.Run(stop.context()); });

  std::string extra = std::string(", \"url\": \"") + ours.url() + "\", \"sign\": \"" + v.sign +
                      "\", \"encrypt\": \"" + v.peerEncrypt +
                      "\", \"compress\": " + (v.compress ? "true" : "false") +
                      ", \"async\": " + (v.async ? "true" : "false");
  const std::string invoice = "ISA*00*          *00*~GS*IN~ST*810*0001~SE*2*0001~GE*1*1~IEA*1*1~\n";
  testsupport::writeFile(p.dir / "invoice.x12", invoice);
  ChildProcess peer({nodeProgram(), kRevert, kPeerDir + "/peer.js", "send", peerConfig(p, extra),
                     p.dir / "invoice.x12"},
                    {}, p.dir / "peer.log");
  std::string outcome = lineStarting(peer, "{");
  // The courier has to run until the outcome is read, because in the asynchronous variant it
  // delivers the receipt the peer reports on. The thread must then be joined before it goes out of
  // scope, or the program terminates.
  stop.cancel();
  delivery.join();
  // The outcome is searched as plain text, so the peer must print its JSON without spaces after
  // the colons.
  EXPECT_NE(outcome.find("\"processed\":true"), std::string::npos)
      << outcome << "\n"
      << testsupport::readFile(p.dir / "peer.log");
  EXPECT_NE(outcome.find("\"micMatches\":true"), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("\"disposition\":\"processed\""), std::string::npos) << outcome;
  EXPECT_TRUE(testsupport::holds(p.ourInbox() + "/invoice.x12", invoice));
}

INSTANTIATE_TEST_SUITE_P(Variants, Libas2, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
