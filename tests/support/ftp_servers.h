#pragma once

// Real FTP servers for tests, started on 127.0.0.1 and stopped at the end:
// pyftpdlib (tests/support/ftpd.py on the system Python; MLSD listings,
// plain or explicit TLS, and switches for misbehaviour) and vsftpd as a user
// process with its own configuration (Unix LIST listings, TLS with session
// reuse required on data connections).

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "childprocess.h"
#include "tempdir.h"
#include "testcerts.h"

namespace testsupport {

/// How the pyftpdlib server behaves.
struct PyFtpdOptions {
  std::string user = "user", password = "secret";
  std::string certFile, keyFile;  // set: explicit TLS, required on control and data
  std::string masquerade;         // address that PASV replies name instead of the real one
  bool noEpsv = false;            // EPSV answered with 500
  bool noFeat = false;            // FEAT answered with 500
  bool hostile = false;           // MLSD also lists names that are paths
  bool unusable = false;          // MLSD also lists plain names no local file can have
  long dropAfter = -1;            // >= 0: the server dies after that many bytes of a RETR
  long stallAfter = -1;           // >= 0: the server freezes after that many bytes of a RETR
  bool silent = false;            // accepts connections, never answers
};

/// A running tests/support/ftpd.py serving `root()`.
class PyFtpd {
 public:
  explicit PyFtpd(PyFtpdOptions opts = {}) : opts_(std::move(opts)) {
    std::filesystem::create_directories(root());
    proc_ = std::make_unique<ChildProcess>(arguments());
    port_ = readyPort(*proc_, "test FTP server");
  }

  /// The folder the user sees as "/".
  std::string root() const { return dir_ / "root"; }
  int port() const { return port_; }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }
  const PyFtpdOptions& options() const { return opts_; }
  /// The command verbs the server received, in order.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "cmdlog");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  void stop() { proc_->stop(); }

 private:
  std::vector<std::string> arguments() const {
    std::vector<std::string> a = {
        "/usr/bin/python3", std::string(VEMO_SOURCE_DIR) + "/tests/support/ftpd.py",
        "--root",           root(),
        "--user",           opts_.user,
        "--password",       opts_.password,
        "--cmdlog",         dir_ / "cmdlog"};
    if (!opts_.certFile.empty())
      a.insert(a.end(), {"--cert", opts_.certFile, "--key", opts_.keyFile});
    if (!opts_.masquerade.empty()) a.insert(a.end(), {"--masquerade", opts_.masquerade});
    if (opts_.noEpsv) a.push_back("--no-epsv");
    if (opts_.noFeat) a.push_back("--no-feat");
    if (opts_.hostile) a.push_back("--hostile");
    if (opts_.unusable) a.push_back("--unusable");
    if (opts_.dropAfter >= 0) a.insert(a.end(), {"--drop-after", std::to_string(opts_.dropAfter)});
    if (opts_.stallAfter >= 0) {
      a.insert(a.end(), {"--stall-after", std::to_string(opts_.stallAfter)});
    }
    if (opts_.silent) a.push_back("--silent");
    return a;
  }

  PyFtpdOptions opts_;
  TempDir dir_;
  std::unique_ptr<ChildProcess> proc_;
  int port_ = 0;
};

/// vsftpd as a user process: anonymous login (user "anonymous", any
/// password) with rights to list, fetch, store and delete in `dir()`. With a
/// certificate, TLS is required on control and data connections, and data
/// connections must resume the control connection's TLS session.
class Vsftpd {
 public:
  /// Plain FTP.
  Vsftpd() : Vsftpd("", "") {}
  Vsftpd(const std::string& certFile, const std::string& keyFile) {
    // vsftpd refuses a writable root for anonymous users: the root is
    // read-only and holds the writable folder "in".
    std::filesystem::create_directories(dir());
    std::filesystem::create_directories(dir_ / "empty");
    chmod(dir().c_str(), 0777);
    chmod(root().c_str(), 0555);
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = freeLoopbackPort();
      writeConfig(certFile, keyFile);
      proc_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{"/usr/sbin/vsftpd", dir_ / "vsftpd.conf"},
          std::vector<std::string>{}, dir_ / "stderr.log");
      if (waitForPort(port_, *proc_)) return;
    }
    throw std::runtime_error("vsftpd did not start: " + readFile(dir_ / "stderr.log"));
  }

  std::string root() const { return dir_ / "root"; }
  /// The writable folder, "/in" on the server.
  std::string dir() const { return dir_ / "root/in"; }
  int port() const { return port_; }
  /// "localhost:port", a name the test certificate carries.
  std::string addr() const { return "localhost:" + std::to_string(port_); }

 private:
  void writeConfig(const std::string& certFile, const std::string& keyFile) const {
    std::ofstream(dir_ / "vsftpd.conf")
        << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port_
        << "\nbackground=NO\nrun_as_launching_user=NO\n"
           "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\n"
           "write_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
           "anon_mkdir_write_enable=YES\nanon_umask=022\n"
           "anon_root="
        << root() << "\nsecure_chroot_dir=" << (dir_ / "empty")
        << "\npasv_enable=YES\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
           "xferlog_enable=NO\nutf8_filesystem=YES\n";
    if (certFile.empty()) return;
    std::ofstream(dir_ / "vsftpd.conf", std::ios::app)
        << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
           "force_anon_data_ssl=YES\nrequire_ssl_reuse=YES\nssl_ciphers=HIGH\n"
           "rsa_cert_file="
        << certFile << "\nrsa_private_key_file=" << keyFile << "\n";
  }

  TempDir dir_;
  std::unique_ptr<ChildProcess> proc_;
  int port_ = 0;
};

}  // namespace testsupport
