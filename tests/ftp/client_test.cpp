// The FTP client against real servers on loopback: pyftpdlib (MLSD, plain
// and explicit TLS, and misbehaving on request) and vsftpd (Unix LIST, TLS
// session reuse required on data connections).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "ftp/ftp.h"
#include "support/ftp_servers.h"

namespace ftp {
namespace {

using namespace std::chrono_literals;
using testsupport::PyFtpd;
using testsupport::PyFtpdOptions;
using testsupport::readFile;
using testsupport::writeFile;

// One set, built at the first call, serves the whole run, so the CA file that the client is
// pointed at and the certificates that the servers present belong together.
const testsupport::TestCerts& certs() {
  static testsupport::TestCerts c;
  return c;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The result is
// four bytes longer than n because of the line ends added below.
std::string randomBytes(std::size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  s += "\r\n\n\r";  // a text-mode transfer would change these
  return s;
}

// Sorted, so that tests do not depend on the order in which a server lists; expected names must be
// written in byte order.
std::vector<std::string> names(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Name);
  std::sort(out.begin(), out.end());
  return out;
}

struct Client : ::testing::Test {
  // SSL_CERT_FILE names the trusted roots, so it has to be set before a TLS session starts. It is
  // not restored afterwards and stays set for the rest of the process.
  void SetUp() override { ::setenv("SSL_CERT_FILE", certs().caFile.c_str(), 1); }

  static PyFtpdOptions tls() {
    PyFtpdOptions o;
    o.certFile = certs().certFile;
    o.keyFile = certs().keyFile;
    return o;
  }

  // A session logged in as the server's user.
  static std::unique_ptr<ServerConn> login(const std::string& addr, bool ssl,
                                           const std::string& user = "user",
                                           const std::string& password = "secret",
                                           const base::Context& ctx = {},
                                           std::chrono::milliseconds io = kIOTimeout) {
    auto c = ServerConn::DialTimeout(addr, 5s, ssl, ctx, io);
    // Throws because the ASSERT macros cannot be used in a function that returns a value;
    // GoogleTest reports the exception as a failure of the running test.
    if (!c) throw std::runtime_error("dial: " + c.error().text());
    // An Error is true when it holds a failure, while a Result is true on success. So ASSERT_FALSE
    // on a command such as ChangeDir asks for success, but on a dialled connection it asks for
    // failure.
    if (auto err = (*c)->Login(user, password)) throw std::runtime_error("login: " + err.text());
    return std::move(*c);
  }
};

TEST_F(Client, ListsWithMLSDAndMovesFilesUnchanged) {
  PyFtpd server;
  // 786449 bytes plus the four line-end bytes: 786453, which is no multiple of 256 KiB, so a copy
  // in blocks of that size has to handle a short last one.
  const std::string data = randomBytes(3 * 256 * 1024 + 17);
  writeFile(server.root() + "/in.x12", data);
  std::filesystem::create_directory(server.root() + "/archive");
  testsupport::TempDir local;

  auto c = login(server.addr(), false);
  EXPECT_TRUE(c->features().contains("MLST"));
  EXPECT_EQ(c->Host(), "127.0.0.1");
  ASSERT_FALSE(c->ChangeDir("/"));
  auto list = c->List(".");
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(names(*list), (std::vector<std::string>{"archive", "in.x12"}));
  for (const auto& e : *list) {
    EXPECT_EQ(e.Type, e.Name == "archive" ? EntryType::Folder : EntryType::File);
    if (e.Name == "in.x12") {
      EXPECT_EQ(e.Size, data.size());
    }
    EXPECT_NE(e.Time, ZeroTime);
  }

  ASSERT_FALSE(c->Download(local / "got.x12", "in.x12"));
  EXPECT_EQ(readFile(local / "got.x12"), data);
  // Sends back the copy just downloaded, so the data has crossed the connection in both directions
  // before it is compared on the server's disk.
  ASSERT_FALSE(c->Upload(local / "got.x12", "archive/back.x12"));
  EXPECT_EQ(readFile(server.root() + "/archive/back.x12"), data);
  ASSERT_FALSE(c->Delete("in.x12"));
  EXPECT_FALSE(std::filesystem::exists(server.root() + "/in.x12"));
  EXPECT_FALSE(c->Quit());
}

TEST_F(Client, SmallCommands) {
  PyFtpd server;
  writeFile(server.root() + "/a.txt", "12345");
  auto c = login(server.addr(), false);

  EXPECT_EQ(*c->FileSize("a.txt"), 5);
  EXPECT_EQ(c->FileSize("missing").error().text(), "550 /missing is not retrievable.");
  ASSERT_FALSE(c->MakeDir("sub"));
  ASSERT_FALSE(c->ChangeDir("sub"));
  EXPECT_EQ(*c->CurrentDir(), "/sub");
  ASSERT_FALSE(c->ChangeDirToParent());
  EXPECT_EQ(*c->CurrentDir(), "/");
  ASSERT_FALSE(c->Rename("a.txt", "sub/b.txt"));
  auto nlst = c->NameList("sub");
  ASSERT_TRUE(nlst) << nlst.error().text();
  EXPECT_EQ(*nlst, std::vector<std::string>{"b.txt"});
  ASSERT_FALSE(c->MakeDir("sub/deeper"));
  writeFile(server.root() + "/sub/deeper/c.txt", "c");
  // The folder holds b.txt and a subfolder with a file of its own. FTP servers commonly refuse to
  // remove a folder that is not empty, so the client has to work from the inside out.
  ASSERT_FALSE(c->RemoveDirRecur("/sub"));
  EXPECT_FALSE(std::filesystem::exists(server.root() + "/sub"));
  EXPECT_FALSE(c->NoOp());
  EXPECT_EQ(c->RemoveDir("nothing").text().substr(0, 4), "550 ");
}

TEST_F(Client, ResponseIsClosedOnceAndTheSessionGoesOn) {
  PyFtpd server;
  writeFile(server.root() + "/a.txt", "hello");
  auto c = login(server.addr(), false);
  // Starts at byte offset 1, so "hello" arrives as "ello".
  auto r = c->RetrFrom("a.txt", 1);
  ASSERT_TRUE(r) << r.error().text();
  char buf[16];
  std::string got;
  // Ends on a read error as well as on a read of 0 bytes; the comparison that follows would show
  // data cut short.
  for (auto n = (*r)->Read(buf); n && *n > 0; n = (*r)->Read(buf)) got.append(buf, *n);
  EXPECT_EQ(got, "ello");
  EXPECT_FALSE((*r)->Close());
  EXPECT_FALSE((*r)->Close());  // reads no second reply
  // Replies carry no link to their command, only their order. If closing had left a reply unread,
  // or taken one too many, these two commands would get the wrong answers.
  EXPECT_FALSE(c->NoOp());
  EXPECT_EQ(*c->FileSize("a.txt"), 5);
}

TEST_F(Client, WorksOverExplicitTLS) {
  PyFtpd server(tls());
  writeFile(server.root() + "/in.x12", "ISA*00~");
  testsupport::TempDir local;
  // Dials by name, not by address, because the certificate is checked against the host that was
  // asked for.
  auto c = login("localhost:" + std::to_string(server.port()), true);
  auto list = c->List(".");
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(names(*list), std::vector<std::string>{"in.x12"});
  ASSERT_FALSE(c->Download(local / "in.x12", "in.x12"));
  EXPECT_EQ(readFile(local / "in.x12"), "ISA*00~");
  ASSERT_FALSE(c->Upload(local / "in.x12", "copy.x12"));
  EXPECT_EQ(readFile(server.root() + "/copy.x12"), "ISA*00~");
}

TEST_F(Client, ConnectAndLoginFailuresCarryTheReason) {
  PyFtpd plain;
  // Dialling alone succeeds, since the credentials are first sent by Login.
  auto wrongPassword = ServerConn::DialTimeout(plain.addr(), 5s, false);
  ASSERT_TRUE(wrongPassword);
  EXPECT_EQ((*wrongPassword)->Login("user", "wrong").text(), "530 Authentication failed.");
  // When TLS is asked for and the server has none, the dial fails instead of going on in clear
  // text.
  EXPECT_EQ(ServerConn::DialTimeout(plain.addr(), 5s, true).error().text(),
            "server does not support TLS");

  PyFtpdOptions wrongCert = tls();
  // Certificate and key are a pair and must be replaced together. The error expected below is
  // about the host name, not about the issuer.
  wrongCert.certFile = certs().wrongCertFile;
  wrongCert.keyFile = certs().wrongKeyFile;
  PyFtpd server(wrongCert);
  auto c = ServerConn::DialTimeout("localhost:" + std::to_string(server.port()), 5s, true);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), "tls: failed to verify certificate: hostname mismatch");

  // Nothing listens on this port, so the connect is refused at once and does not run into the 5 s
  // limit.
  int closedPort = testsupport::freeLoopbackPort();
  auto refused = ServerConn::DialTimeout("127.0.0.1:" + std::to_string(closedPort), 5s, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "dial tcp 127.0.0.1:" + std::to_string(closedPort) + ": Connection refused");
}

TEST_F(Client, EPSVRefusedOnceMeansPASVForTheRestOfTheSession) {
  PyFtpdOptions o;
  o.noEpsv = true;
  PyFtpd server(o);
  writeFile(server.root() + "/a.txt", "a");
  auto c = login(server.addr(), false);
  ASSERT_FALSE(c->DisableEPSV);
  ASSERT_TRUE(c->List("."));
  EXPECT_TRUE(c->DisableEPSV);
  ASSERT_TRUE(c->List("."));
  auto cmds = server.commands();
  // The first listing tries EPSV, is refused and falls back to PASV; the second goes straight to
  // PASV. That makes one EPSV and two PASV.
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "EPSV"), 1);
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "PASV"), 2);
}

TEST_F(Client, DataConnectionsGoToTheControlPeerWhateverPASVNames) {
  PyFtpdOptions o;
  o.masquerade = "10.0.0.5";  // not this machine: a client that went there would fail
  PyFtpd server(o);
  writeFile(server.root() + "/a.txt", "a");
  auto c = login(server.addr(), false);
  // An EPSV reply carries a port but no address, so the false address is only sent if the client
  // uses PASV.
  c->DisableEPSV = true;
  auto list = c->List(".");
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(names(*list), std::vector<std::string>{"a.txt"});
}

TEST_F(Client, WithoutFEATTheListingIsLIST) {
  PyFtpdOptions o;
  o.noFeat = true;
  PyFtpd server(o);
  // The blank in the name matters: a LIST line separates its columns with blanks, and the parser
  // must not cut the name there.
  writeFile(server.root() + "/a b.txt", "abc");
  std::filesystem::create_directory(server.root() + "/sub");
  auto c = login(server.addr(), false);
  EXPECT_TRUE(c->features().empty());
  auto list = c->List(".");
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(names(*list), (std::vector<std::string>{"a b.txt", "sub"}));
  auto cmds = server.commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "LIST"), cmds.end());
}

TEST_F(Client, VsftpdListsInUnixFormatAndWantsTheTLSSessionResumed) {
  testsupport::Vsftpd server(certs().certFile, certs().keyFile);
  // Blanks and multi-byte UTF-8 characters have to survive both the parsing of the listing and the
  // way back as a command argument.
  const std::string name = "naïve order ü.x12";
  writeFile(server.dir() + "/" + name, "ISA");
  std::filesystem::create_directory(server.dir() + "/archive");
  testsupport::TempDir local;

  auto c = login(server.addr(), true, "anonymous", "guest");
  EXPECT_FALSE(c->features().contains("MLST"));
  // The folder that the test reaches on disk as server.dir() is "/in" to the client.
  ASSERT_FALSE(c->ChangeDir("/in"));
  auto list = c->List(".");
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(names(*list), (std::vector<std::string>{"archive", name}));
  for (const auto& e : *list) {
    EXPECT_EQ(e.Type, e.Name == "archive" ? EntryType::Folder : EntryType::File);
  }
  for (int i = 0; i < 3; ++i) {  // several data connections, each resuming
    ASSERT_FALSE(c->Download(local / name, name));
    EXPECT_EQ(readFile(local / name), "ISA");
  }
  const std::string big = randomBytes(1 << 20);
  writeFile(local / "big.bin", big);
  ASSERT_FALSE(c->Upload(local / "big.bin", "big.bin"));
  EXPECT_EQ(readFile(server.dir() + "/big.bin"), big);
  ASSERT_FALSE(c->Delete(name));
  EXPECT_FALSE(std::filesystem::exists(server.dir() + "/" + name));
}

TEST_F(Client, ADroppedDownloadFailsAndLeavesNoFile) {
  PyFtpdOptions o;
  // The file has 1048580 bytes, so the connection is cut after roughly a tenth of it.
  o.dropAfter = 100000;
  PyFtpd server(o);
  writeFile(server.root() + "/big.bin", randomBytes(1 << 20));
  testsupport::TempDir local;
  auto c = login(server.addr(), false);
  base::Error err = c->Download(local / "big.bin", "big.bin");
  EXPECT_EQ(err.text(), "ftp: connection closed by server");
  // Looks at the whole folder, so a partial file left under another name would be noticed too.
  EXPECT_TRUE(std::filesystem::is_empty(local.path()));
}

TEST_F(Client, ASilentServerTimesOutAndAStopEndsTheWaitAtOnce) {
  PyFtpdOptions o;
  o.stallAfter = 1000;
  PyFtpd server(o);
  writeFile(server.root() + "/big.bin", randomBytes(1 << 20));
  testsupport::TempDir local;
  {
    // The short limit of 500 ms replaces the default, so the stalled download fails soon; the 5 s
    // bound below leaves room for a slow machine.
    auto c = login(server.addr(), false, "user", "secret", {}, 500ms);
    auto start = std::chrono::steady_clock::now();
    base::Error err = c->Download(local / "big.bin", "big.bin");
    EXPECT_TRUE(err.is(net::ErrTimeout)) << err.text();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  PyFtpdOptions s;
  s.silent = true;
  PyFtpd silent(s);
  base::CancelSource stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  // The stop comes after 300 ms, long before the 5 s limit. The 3 s bound below lies between the
  // two, so passing it means that the stop ended the wait.
  auto c = ServerConn::DialTimeout(silent.addr(), 5s, false, stop.context());
  // Joined before the assertions: one that fails leaves the test, and destroying a thread that is
  // still joinable ends the process.
  stopper.join();
  ASSERT_FALSE(c);
  // A stop has an error of its own, so callers can tell it from a timeout.
  EXPECT_TRUE(c.error().is(base::ContextCanceled)) << c.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(std::filesystem::is_empty(local.path()));
}

}  // namespace
}  // namespace ftp
