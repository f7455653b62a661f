#pragma once

// Test helpers that run a real SMTP server (tests/support/smtpd.py, on the
// system Python with aiosmtpd) on loopback. Failures throw, so a test
// without its peer fails loudly instead of passing.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "childprocess.h"
#include "tempdir.h"
#include "testcerts.h"

namespace testsupport {

/// How the test server behaves.
struct SmtpServerOptions {
  std::string host = "127.0.0.1";       // loopback address to listen on
  std::string certFile, keyFile;        // set: STARTTLS is offered
  std::string user, password;           // set: AUTH PLAIN is required
  bool authRequireTls = false;          // AUTH only after STARTTLS
  std::vector<std::string> rejectRcpt;  // recipients refused with 550
  bool silent = false;                  // accept connections, never answer
  bool hangUp = false;                  // accept connections and close them at once
  bool noEhlo = false;                  // reject EHLO so that clients fall back to HELO
};

/// One message as the server received it.
struct ReceivedMail {
  std::string from;
  std::string mailOptions;  // MAIL FROM parameters, e.g. "BODY=8BITMIME"
  std::vector<std::string> rcpt;
  std::string data;  // the DATA bytes, after the server undid dot-stuffing
};

/// A running tests/support/smtpd.py process; stopped when destroyed.
class SmtpServer {
 public:
  explicit SmtpServer(SmtpServerOptions opts = {}) : opts_(std::move(opts)) { start(); }
  ~SmtpServer() { stop(); }
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  int port() const { return port_; }
  const std::string& host() const { return opts_.host; }
  /// "host:port" to dial.
  std::string addr() const { return opts_.host + ":" + std::to_string(port_); }

  /// The messages received so far, in arrival order.
  std::vector<ReceivedMail> messages() const {
    std::vector<ReceivedMail> out;
    for (int n = 1;; ++n) {
      auto base = maildir_.path() / std::to_string(n);
      if (!std::filesystem::exists(base.string() + ".eml")) break;
      ReceivedMail m;
      m.from = readFile(base.string() + ".from");
      m.mailOptions = readFile(base.string() + ".opts");
      std::istringstream rcpts(readFile(base.string() + ".rcpt"));
      for (std::string line; std::getline(rcpts, line);) m.rcpt.push_back(line);
      m.data = readFile(base.string() + ".eml");
      out.push_back(std::move(m));
    }
    return out;
  }

  /// One "<user> ok|bad" line per AUTH attempt the server saw.
  std::vector<std::string> authAttempts() const {
    std::vector<std::string> out;
    auto log = maildir_.path() / "auth.log";
    if (!std::filesystem::exists(log)) return out;
    std::istringstream in(readFile(log.string()));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  /// Stops the server (also done by the destructor).
  void stop() {
    if (proc_) proc_->stop();
  }

 private:
  static std::string scriptPath() {
    return std::string(VEMO_SOURCE_DIR) + "/tests/support/smtpd.py";
  }

  std::vector<std::string> arguments() const {
    std::vector<std::string> a = {"/usr/bin/python3", scriptPath(), "--host",
                                  opts_.host,         "--maildir",  maildir_.path().string()};
    if (!opts_.certFile.empty())
      a.insert(a.end(), {"--cert", opts_.certFile, "--key", opts_.keyFile});
    if (!opts_.user.empty())
      a.insert(a.end(), {"--user", opts_.user, "--password", opts_.password});
    if (opts_.authRequireTls) a.push_back("--auth-require-tls");
    for (const auto& r : opts_.rejectRcpt) a.insert(a.end(), {"--reject-rcpt", r});
    if (opts_.silent) a.push_back("--silent");
    if (opts_.hangUp) a.push_back("--hang-up");
    if (opts_.noEhlo) a.push_back("--no-ehlo");
    return a;
  }

  void start() {
    proc_ = std::make_unique<ChildProcess>(arguments());
    port_ = readyPort(*proc_, "test SMTP server");
  }

  SmtpServerOptions opts_;
  TempDir maildir_;
  std::unique_ptr<ChildProcess> proc_;
  int port_ = 0;
};

}  // namespace testsupport
