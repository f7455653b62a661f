#pragma once

// OpenSSH's sshd as a user process for tests: on 127.0.0.1 and a free high
// port, with its own host key and configuration, the sftp subsystem, and
// password logins for the user running the test checked through PAM by
// libpam-wrapper's pam_matrix against a password file of the test.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "childprocess.h"
#include "tempdir.h"

namespace testsupport {

/// How the test sshd behaves.
struct SshdOptions {
  std::string password = "s3cret";
  std::string ciphers;  // set: the only ciphers offered
};

/// A running sshd; stopped when destroyed.
class Sshd {
 public:
  explicit Sshd(SshdOptions opts = {}) : opts_(std::move(opts)) {
    user_ = runningUser();
    hostKey_ = makeKey("hostkey");
    std::filesystem::create_directories(dir_ / "pam");
    std::ofstream(dir_ / "passdb") << user_ << ":" << opts_.password << ":sshd\n";
    const std::string matrix = pamMatrix() + " passdb=" + (dir_ / "passdb");
    std::ofstream(dir_ / "pam/sshd") << "auth required " << matrix << "\naccount required "
                                     << matrix << "\nsession required " << matrix << "\n";
    if (geteuid() == 0) mkdir("/run/sshd", 0755);  // privilege separation needs it
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = freeLoopbackPort();
      writeConfig();
      proc_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f", dir_ / "sshd_config"},
          std::vector<std::string>{"LD_PRELOAD=libpam_wrapper.so", "PAM_WRAPPER=1",
                                   "PAM_WRAPPER_SERVICE_DIR=" + (dir_ / "pam")},
          dir_ / "sshd.log");
      if (waitForPort(port_, *proc_)) return;
    }
    throw std::runtime_error("sshd did not start: " + readFile(dir_ / "sshd.log"));
  }

  int port() const { return port_; }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& user() const { return user_; }
  const std::string& password() const { return opts_.password; }
  /// The known-hosts line that records this server's key.
  std::string knownHostsLine() const { return hostName() + " " + hostKey_; }
  /// A known-hosts line that records another key for this server.
  std::string wrongKnownHostsLine() { return hostName() + " " + makeKey("otherkey"); }
  /// The server's log, for failure messages.
  std::string log() const { return readFile(dir_ / "sshd.log"); }

 private:
  std::string hostName() const { return "[127.0.0.1]:" + std::to_string(port_); }

  // pam_matrix.so of libpam-wrapper, in the library folder of this machine's architecture.
  static std::string pamMatrix() {
    for (const auto& d : std::filesystem::directory_iterator("/usr/lib")) {
      auto candidate = d.path() / "pam_wrapper/pam_matrix.so";
      if (std::filesystem::exists(candidate)) return candidate.string();
    }
    throw std::runtime_error("pam_matrix.so not found: is libpam-wrapper installed?");
  }

  static std::string runningUser() {
    const passwd* pw = getpwuid(geteuid());
    if (!pw) throw std::runtime_error("no passwd entry for the running user");
    return pw->pw_name;
  }

  // Makes an ed25519 key pair; returns the public key's "type base64" part.
  std::string makeKey(const std::string& name) const {
    std::string path = dir_ / name;
    std::string cmd = "ssh-keygen -q -t ed25519 -N '' -C '' -f " + path + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ssh-keygen failed");
    std::string pub = readFile(path + ".pub");
    pub.erase(pub.find_last_not_of(" \n") + 1);
    return pub;
  }

  void writeConfig() const {
    std::ofstream conf(dir_ / "sshd_config");
    conf << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << (dir_ / "hostkey")
         << "\nPidFile " << (dir_ / "sshd.pid")
         << "\nUsePAM yes\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
            "PubkeyAuthentication no\nPermitRootLogin yes\nStrictModes no\nUseDNS no\n"
            "MaxStartups 100\nSubsystem sftp internal-sftp\nLogLevel ERROR\n";
    if (!opts_.ciphers.empty()) conf << "Ciphers " << opts_.ciphers << "\n";
  }

  SshdOptions opts_;
  TempDir dir_;
  std::string user_, hostKey_;
  std::unique_ptr<ChildProcess> proc_;
  int port_ = 0;
};

}  // namespace testsupport
