/*
 * Runs sendMail against a test server on loopback and checks both ends: the error the caller gets,
 * and the messages and login attempts the server recorded. The fixture makes the certificates once
 * for the suite and supplies server options, which a test may adjust before it starts its server
 * from them. The cases cover delivery, STARTTLS, withheld credentials, server rejections,
 * connection failures, the time limit and cancellation.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "smtp/smtp.h"
#include "support/smtp_server.h"

namespace smtp {
namespace {

using namespace std::chrono_literals;
using testsupport::SmtpServer;
using testsupport::SmtpServerOptions;

// Has bare LF line ends and none after the last line, so a delivery shows both conversions: kWire
// has CRLF throughout and one more at the end. The closing dot line is not part of what the server
// records.
const std::string kMsg = "From: sender@example.org\nSubject: Status\n\nAll good.";
const std::string kWire = "From: sender@example.org\r\nSubject: Status\r\n\r\nAll good.\r\n";

// Points the TLS client's trusted roots at `file` for the life of the guard.
class TrustedRoots {
 public:
  // The variable belongs to the whole process, so the guard must be alive while sendMail runs and
  // two guards must not overlap.
  explicit TrustedRoots(const std::string& file) { setenv("SSL_CERT_FILE", file.c_str(), 1); }
  ~TrustedRoots() { unsetenv("SSL_CERT_FILE"); }
};

class SendMailTest : public ::testing::Test {
 protected:
  // Made once and shared, since the tests just read the file paths; released after the last test
  // of the suite.
  static void SetUpTestSuite() { certs_ = std::make_unique<testsupport::TestCerts>(); }
  static void TearDownTestSuite() { certs_.reset(); }

  // A server on `host` that requires AUTH PLAIN as sender@example.org.
  static SmtpServerOptions authOptions(const std::string& host = "127.0.0.1") {
    SmtpServerOptions o;
    o.host = host;
    o.user = "sender@example.org";
    o.password = "s3cret";
    return o;
  }

  // As authOptions, with STARTTLS and AUTH accepted only after it.
  static SmtpServerOptions tlsOptions() {
    // Reads certs_, so it can be called only once SetUpTestSuite has run, as from a test body.
    SmtpServerOptions o = authOptions();
    o.certFile = certs_->certFile;
    o.keyFile = certs_->keyFile;
    o.authRequireTls = true;
    return o;
  }

  // A server that leaves the client waiting, for the tests of how such a wait ends.
  static SmtpServerOptions silentOptions() {
    SmtpServerOptions o;
    o.silent = true;
    return o;
  }

  static std::unique_ptr<testsupport::TestCerts> certs_;
};

// Null until SetUpTestSuite fills it.
std::unique_ptr<testsupport::TestCerts> SendMailTest::certs_;

TEST_F(SendMailTest, DeliversMessageToLocalServerWithPlainAuth) {
  SmtpServer server(authOptions());
  // The last field is the host the credentials are meant for. It equals the host given to
  // sendMail; a different one ends the call with "wrong host name".
  PlainAuth auth{"", "sender@example.org", "s3cret", "127.0.0.1"};
  // Lines with leading dots test the round trip: ".leading dot" travels as "..leading dot", and
  // the server must record it with one dot again.
  std::string msg = "From: sender@example.org\nSubject: Dots\n\n.leading dot\n..two dots\nend.";
  base::Error err = sendMail(base::Context::background(), "127.0.0.1", server.addr(), &auth,
                             "sender@example.org", {"ops@example.org"}, msg);
  ASSERT_FALSE(err) << err.text();
  auto mails = server.messages();
  // An ASSERT, because the lines below index mails[0] and must not run on an empty list.
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].from, "sender@example.org");
  EXPECT_EQ(mails[0].rcpt, std::vector<std::string>{"ops@example.org"});
  EXPECT_EQ(mails[0].mailOptions, "BODY=8BITMIME");
  EXPECT_EQ(
      mails[0].data,
      "From: sender@example.org\r\nSubject: Dots\r\n\r\n.leading dot\r\n..two dots\r\nend.\r\n");
  EXPECT_EQ(server.authAttempts(), std::vector<std::string>{"sender@example.org ok"});
}

TEST_F(SendMailTest, SendsToEveryRecipientWithoutAuth) {
  SmtpServer server;
  base::Error err = sendMail(base::Context::background(), "127.0.0.1", server.addr(), nullptr,
                             "sender@example.org", {"a@example.org", "b@example.org"}, kMsg);
  ASSERT_FALSE(err) << err.text();
  auto mails = server.messages();
  ASSERT_EQ(mails.size(), 1u);
  // Two recipients share one message: the server records a single mail with both addresses in the
  // order given.
  EXPECT_EQ(mails[0].rcpt, (std::vector<std::string>{"a@example.org", "b@example.org"}));
  EXPECT_EQ(mails[0].data, kWire);
}

TEST_F(SendMailTest, FallsBackToHeloWhenEhloIsRejected) {
  SmtpServerOptions heloOnly;
  // With EHLO refused, the mail can arrive only if the client goes on with HELO.
  heloOnly.noEhlo = true;
  SmtpServer server(heloOnly);
  base::Error err = sendMail(base::Context::background(), "127.0.0.1", server.addr(), nullptr,
                             "sender@example.org", {"ops@example.org"}, kMsg);
  ASSERT_FALSE(err) << err.text();
  auto mails = server.messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].mailOptions, "");  // no extensions known, so no BODY=8BITMIME
  EXPECT_EQ(mails[0].data, kWire);
}

TEST_F(SendMailTest, StartTLSVerifiedAgainstTestCAThenAuthenticates) {
  // Set before the loop, so both connections verify against the test CA.
  TrustedRoots roots(certs_->caFile);
  SmtpServer server(tlsOptions());
  // The server refuses AUTH before STARTTLS, so success proves the upgrade.
  // The certificate names both; an address is checked against its IP entries.
  for (std::string host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    // Built from the port instead of server.addr(), so that the name under test is also the one
    // dialled. The same host goes to sendMail and into the credentials, which must agree.
    std::string addr = host + ":" + std::to_string(server.port());
    PlainAuth auth{"", "sender@example.org", "s3cret", host};
    base::Error err = sendMail(base::Context::background(), host, addr, &auth, "sender@example.org",
                               {"ops@example.org"}, kMsg);
    ASSERT_FALSE(err) << err.text();
  }
  auto mails = server.messages();
  // One server serves both rounds of the loop, so its records add up to two mails and two logins.
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[1].data, kWire);
  EXPECT_EQ(server.authAttempts(),
            (std::vector<std::string>{"sender@example.org ok", "sender@example.org ok"}));
}

TEST_F(SendMailTest, TLSFailuresEndBeforeAnythingIsSent) {
  // Each case breaks one condition. The first trusts the CA but presents a certificate for another
  // name; the second presents the right certificate but names that certificate itself as the root
  // file, so its issuer is not found.
  struct Case {
    std::string name, cert, key, roots, err;
  } cases[] = {
      {"certificate for another name", certs_->wrongCertFile, certs_->wrongKeyFile, certs_->caFile,
       "tls: failed to verify certificate: hostname mismatch"},
      {"issuer not trusted", certs_->certFile, certs_->keyFile, certs_->certFile,
       "tls: failed to verify certificate: unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrustedRoots roots(c.roots);
    SmtpServerOptions o = tlsOptions();
    // Certificate and key are replaced together, as a key must match its certificate.
    o.certFile = c.cert;
    o.keyFile = c.key;
    SmtpServer server(o);
    PlainAuth auth{"", "sender@example.org", "s3cret", "localhost"};
    base::Error err = sendMail(base::Context::background(), "localhost", server.addr(), &auth,
                               "sender@example.org", {"ops@example.org"}, kMsg);
    EXPECT_EQ(err.text(), c.err);
    // Both lists being empty shows that the failed handshake stopped the login as well as the
    // mail.
    EXPECT_TRUE(server.messages().empty());
    EXPECT_TRUE(server.authAttempts().empty());
  }
}

TEST_F(SendMailTest, CredentialsNeverCrossAnUnencryptedLinkToARemoteName) {
  // 127.0.0.2 is loopback but not one of the names treated as the local machine.
  SmtpServer server(authOptions("127.0.0.2"));
  // The credentials name the same host as the call, so a host mismatch cannot be what stops them;
  // the missing encryption is.
  PlainAuth auth{"", "sender@example.org", "s3cret", "127.0.0.2"};
  base::Error err = sendMail(base::Context::background(), "127.0.0.2", server.addr(), &auth,
                             "sender@example.org", {"ops@example.org"}, kMsg);
  EXPECT_EQ(err.text(), "unencrypted connection");
  // Checks the identity of the error besides its text, so callers can test for it without
  // comparing strings.
  EXPECT_TRUE(err.is(ErrUnencrypted));
  EXPECT_TRUE(server.authAttempts().empty());
  EXPECT_TRUE(server.messages().empty());
}

TEST_F(SendMailTest, CredentialsBoundToAnotherHostAreNotSent) {
  SmtpServer server(authOptions());
  // Address and server options are those of the successful plain login above; the host in the
  // credentials is what differs.
  PlainAuth auth{"", "sender@example.org", "s3cret", "mail.example.org"};
  base::Error err = sendMail(base::Context::background(), "127.0.0.1", server.addr(), &auth,
                             "sender@example.org", {"ops@example.org"}, kMsg);
  EXPECT_EQ(err.text(), "wrong host name");
  EXPECT_TRUE(err.is(ErrWrongHost));
  EXPECT_TRUE(server.authAttempts().empty());
}

TEST_F(SendMailTest, ServerRejectionsCarryTheServersReply) {
  // All cases run against one server and must fail, so a single check after the loop covers them.
  // In the refused recipient case the first address is acceptable, yet the message must not be
  // delivered to it alone.
  struct Case {
    std::string name;
    std::string password;  // empty: no authentication
    std::vector<std::string> to;
    std::string err;
  } cases[] = {
      {"wrong password",
       "wrong",
       {"ops@example.org"},
       "535 5.7.8 Authentication credentials invalid"},
      {"no authentication", "", {"ops@example.org"}, "530 5.7.0 Authentication required"},
      {"refused recipient",
       "s3cret",
       {"ok@example.org", "nobody@example.org"},
       "550 5.1.1 <nobody@example.org>: Recipient address rejected"},
      {"list sent as one address",
       "s3cret",
       {"a@example.org, b@example.org"},
       "501 Syntax: RCPT TO: <address> [SP <mail-parameters>]"},
  };
  SmtpServerOptions o = authOptions();
  o.rejectRcpt = {"nobody@example.org"};
  SmtpServer server(o);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlainAuth auth{"", "sender@example.org", c.password, "127.0.0.1"};
    // An empty password selects nullptr, so the auth object built above goes unused in that case.
    base::Error err =
        sendMail(base::Context::background(), "127.0.0.1", server.addr(),
                 c.password.empty() ? nullptr : &auth, "sender@example.org", c.to, kMsg);
    EXPECT_EQ(err.text(), c.err);
    // "wrong" is the password of the first case and occurs in none of the expected replies, so the
    // search can run for every case.
    EXPECT_EQ(err.text().find("wrong"), std::string::npos) << "password leaked into the error";
  }
  EXPECT_TRUE(server.messages().empty());
}

TEST_F(SendMailTest, ConnectionErrorsNameTheAddress) {
  SmtpServer server;
  // The address is taken while the server runs; after stop() nothing listens there and the
  // connection is refused. The other case has no port and fails on the address itself.
  std::string refused = server.addr();
  server.stop();
  struct Case {
    std::string addr, err;
  } cases[] = {
      {"localhost", "dial tcp: address localhost: missing port in address"},
      {refused, "dial tcp " + refused + ": Connection refused"},
  };
  for (const auto& c : cases) {
    base::Error err = sendMail(base::Context::background(), "localhost", c.addr, nullptr,
                               "sender@example.org", {"ops@example.org"}, kMsg);
    EXPECT_EQ(err.text(), c.err);
  }
}

TEST_F(SendMailTest, ServerHangingUpIsReported) {
  SmtpServerOptions o;
  // The lost connection must come back as an error of its own, not as an empty reply.
  o.hangUp = true;
  SmtpServer server(o);
  base::Error err = sendMail(base::Context::background(), "127.0.0.1", server.addr(), nullptr,
                             "sender@example.org", {"ops@example.org"}, kMsg);
  EXPECT_EQ(err.text(), "smtp: connection closed by server");
}

TEST_F(SendMailTest, LineBreaksInAddressesAreRefusedBeforeConnecting) {
  // The server is up and would take a connection, so the error cannot come from a failed dial.
  SmtpServer server;
  // The first pair has the line break in the sender, the second in the recipient, so both
  // arguments are checked separately.
  for (auto [from, to] :
       {std::pair<std::string, std::string>{"a@x.org\r\nRCPT TO:<evil@x.org>", "b@x.org"},
        {"a@x.org", "b@x.org>\r\nDATA"}}) {
    base::Error err = sendMail(base::Context::background(), "127.0.0.1", server.addr(), nullptr,
                               from, {to}, kMsg);
    EXPECT_EQ(err.text(), "smtp: a line must not contain CR or LF");
  }
  EXPECT_TRUE(server.messages().empty());
}

TEST_F(SendMailTest, SilentServerEndsAtTheTimeLimit) {
  SmtpServer server(silentOptions());
  auto start = std::chrono::steady_clock::now();
  // The last argument sets the limit to one second; the other tests leave it at its default.
  base::Error err = sendMail(base::Context::background(), "127.0.0.1", server.addr(), nullptr,
                             "sender@example.org", {"ops@example.org"}, kMsg, 1s);
  EXPECT_EQ(err.text(), "read tcp " + server.addr() + ": i/o timeout");
  // Far above the one second limit, to allow for a slow machine while still catching a wait that
  // ignores it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(SendMailTest, StoppingTheJobEndsTheWaitAtOnce) {
  SmtpServer server(silentOptions());
  base::CancelSource stop;
  // Cancels from a second thread, because sendMail blocks this one. The 200 ms give the call time
  // to reach its wait on the silent server.
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  base::Error err = sendMail(stop.context(), "127.0.0.1", server.addr(), nullptr,
                             "sender@example.org", {"ops@example.org"}, kMsg);
  // The thread uses stop by reference and must be joined before either goes out of scope;
  // destroying a joinable std::thread ends the program.
  stopper.join();
  EXPECT_TRUE(err.is(base::ContextCanceled)) << err.text();
  // Measured from before the call, so the 200 ms delay is included in the 5 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace smtp
