#pragma once

// Test helpers that run a real SMTP server (tests/support/smtpd.py, on the
// system Python with aiosmtpd) on loopback. Failures throw, so a test
// without its peer fails loudly instead of passing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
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
    std::vector<std::string> args = arguments();
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
      dup2(out[1], STDOUT_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string got = readReady(out[0]);
    close(out[0]);
    if (got.rfind("READY ", 0) != 0) {
      stop();
      throw std::runtime_error("test SMTP server did not start: " + got);
    }
    port_ = std::stoi(got.substr(6));
  }

  // Reads the first stdout line of the server, waiting at most 20 seconds.
  static std::string readReady(int fd) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
  }

  SmtpServerOptions opts_;
  TempDir maildir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
