// The Email task and the job's error e-mail against a real SMTP server.
#include "tasks/email.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "serv/job.h"
#include "serv/runtime.h"
#include "support/smtp_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::SmtpServer;
using testsupport::SmtpServerOptions;

// One CA and server certificate for the whole program: making them is slow.
const testsupport::TestCerts& certs() {
  // Built on the first call and kept until the program ends, so the certificate files outlive the
  // servers that use them.
  static testsupport::TestCerts c;
  return c;
}

struct Email : ::testing::Test {
  // OpenSSL takes its default trusted certificates from the file named here, so certificates
  // signed by the test CA are accepted.
  void SetUp() override { ::setenv("SSL_CERT_FILE", certs().caFile.c_str(), 1); }

  // The login matches the one in task(). The server accepts AUTH only after STARTTLS, so a login
  // it records as ok came over the encrypted link.
  static SmtpServerOptions tlsServer() {
    SmtpServerOptions o;
    o.certFile = certs().certFile;
    o.keyFile = certs().keyFile;
    o.user = "sender@example.com";
    o.password = "s3cret";
    o.authRequireTls = true;
    return o;
  }
  static std::unique_ptr<tasks::Email> task(const std::string& server) {
    auto t = std::make_unique<tasks::Email>();
    t->Name = "email";
    t->Server = server;
    t->Addr = "sender@example.com";
    t->Password = "s3cret";
    t->To = "ops@example.com";
    t->Subject = "Daily run";
    // The bare line feeds, the leading dot and the missing final line end each need treatment
    // before the text can go out as SMTP data.
    t->Body = "first line\n.starts with a dot\nlast";
    return t;
  }
};

TEST_F(Email, ArrivesOverStartTlsWithTheExactMessage) {
  SmtpServer server(tlsServer());
  serv::Job job;
  // Dials by name, which the certificate lists as DNS:localhost, while the server listens on
  // 127.0.0.1.
  auto t = task("localhost:" + std::to_string(server.port()));
  ASSERT_FALSE(t->Run(base::Context::background(), job)) << "send failed";
  auto mails = server.messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].from, "sender@example.com");
  EXPECT_EQ(mails[0].rcpt, std::vector<std::string>{"ops@example.com"});
  // Line feeds arrive as CR LF and the last line gains its line end. The dot is single again
  // because the server has undone the dot-stuffing.
  EXPECT_EQ(mails[0].data,
            "From: sender@example.com\r\nSubject: Daily run\r\n\r\n"
            "first line\r\n.starts with a dot\r\nlast\r\n");
  EXPECT_EQ(server.authAttempts(), std::vector<std::string>{"sender@example.com ok"});
  EXPECT_EQ(t->String(), "localhost:" + std::to_string(server.port()) + " ops@example.com");
}

TEST_F(Email, RefusesPlainCredentialsOverAnUnencryptedRemoteLink) {
  // No certificate is set, so the server offers no STARTTLS, but it does ask for a login.
  SmtpServerOptions o;
  o.host = "127.0.0.2";  // a loopback address that is not one of the local names
  o.user = "sender@example.com";
  o.password = "s3cret";
  SmtpServer server(o);
  serv::Job job;
  base::Error err = task(server.addr())->Run(base::Context::background(), job);
  EXPECT_EQ(err.text(), "unencrypted connection");
  EXPECT_TRUE(server.messages().empty());
  // An empty list shows that the client stopped before it sent the password, not that the server
  // turned it down.
  EXPECT_TRUE(server.authAttempts().empty());
}

TEST_F(Email, FailuresCarryTheReason) {
  SmtpServerOptions wrong = tlsServer();
  // This certificate comes from the same trusted CA but names wrong.example, so the mismatch with
  // localhost is what makes the connection fail.
  wrong.certFile = certs().wrongCertFile;
  wrong.keyFile = certs().wrongKeyFile;
  SmtpServer badCert(wrong);
  serv::Job job;
  base::Error err =
      task("localhost:" + std::to_string(badCert.port()))->Run(base::Context::background(), job);
  ASSERT_TRUE(err);
  EXPECT_TRUE(badCert.messages().empty());

  SmtpServerOptions refusing = tlsServer();
  refusing.rejectRcpt = {"ops@example.com"};
  SmtpServer refuse(refusing);
  err = task("localhost:" + std::to_string(refuse.port()))->Run(base::Context::background(), job);
  // The error starts with the server's reply code, here the 550 given for the refused recipient.
  EXPECT_EQ(err.text().substr(0, 3), "550");

  // No port: the connection step fails.
  EXPECT_TRUE(task("localhost")->Run(base::Context::background(), job));
}

TEST_F(Email, StoppingTheJobEndsTheWaitOnASilentServer) {
  SmtpServerOptions o;
  // The server accepts the connection but never sends its greeting, so the client is left waiting
  // until the stopper cancels after 200 ms.
  o.silent = true;
  SmtpServer server(o);
  serv::Job job;
  base::CancelSource source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    source.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  base::Error err = task(server.addr())->Run(source.context(), job);
  // The thread must be joined before it goes out of scope, since destroying a joinable std::thread
  // ends the program.
  stopper.join();
  EXPECT_TRUE(err);
  // The limit is far above the 200 ms delay, which leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A task that always fails, to trigger the error e-mail.
struct Failing : serv::TaskRecord {
  Failing() { Name = "failing"; }
  base::Error Run(const base::Context&, serv::Job&) override { return base::Error("it broke"); }
  std::string String() const override { return ""; }
  std::vector<serv::Field> fields() override { return withHeader({}); }
};

TEST_F(Email, ErrorMailGoesOutOncePerHour) {
  SmtpServer server(tlsServer());
  testsupport::TempDir dir;
  ::setenv("VEMOSERVERDIR", dir.path().c_str(), 1);
  serv::Runtime rt;
  // The test keeps its own share of the job, so it can look at lastEmailHour and call sendErr
  // directly after the run.
  auto job = std::make_shared<serv::Job>();
  job->options.StopOnError = true;
  job->options.EmailOnError = true;
  job->options.Server = "localhost:" + std::to_string(server.port());
  job->options.Addr = "sender@example.com";
  job->options.Password = "s3cret";
  job->options.To = "ops@example.com";
  job->options.Subject = "Job failed";
  job->options.Body = "Look at the job log.";
  job->addTask(std::make_unique<Failing>());
  std::filesystem::create_directories(dir.path() / "Documents/vemoserver");
  rt.Update("", "failing.json", job);

  rt.Run("failing.json");
  // Waits until the job has ended and the mail has arrived, for at most 100 rounds of 100 ms,
  // about 10 seconds. After a timeout the checks below fail.
  for (int i = 0; i < 100 && (rt.IsRunning("failing.json") || server.messages().empty()); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  auto mails = server.messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].data,
            "From: sender@example.com\r\nSubject: Job failed\r\n\r\nLook at the job log.\r\n");
  EXPECT_EQ(rt.LastError("failing.json").text(), "it broke");
  // A value other than -1 shows that the hour of the first mail was recorded, which is what holds
  // back the second one.
  EXPECT_NE(job->lastEmailHour, -1);

  // A second failure in the same hour of the day sends nothing.
  job->sendErr(base::Context::background(), base::Error("again"));
  EXPECT_EQ(server.messages().size(), 1u);

  // The next hour of the day sends again.
  auto nextHour = std::chrono::system_clock::now() + std::chrono::hours(1);
  // Replaces the job's clock with a fixed time one hour ahead. If the first mail went out at
  // 14:20, the job now sees 15:20, and hour 15 differs from the recorded 14.
  job->timing.now = [nextHour] { return nextHour; };
  job->sendErr(base::Context::background(), base::Error("later"));
  EXPECT_EQ(server.messages().size(), 2u);
}

}  // namespace
