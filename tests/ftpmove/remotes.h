#pragma once

// The three transports of the directory passes, each with its real server
// on loopback: FTP (pyftpdlib), FTP with explicit TLS and session reuse
// (vsftpd) and SFTP (OpenSSH sshd).

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ftpmove/ftpmove.h"
#include "support/ftp_servers.h"
#include "support/sshd_server.h"
#include "support/testcerts.h"

namespace ftpmove {

inline const testsupport::TestCerts& certs() {
  static testsupport::TestCerts c;
  return c;
}

/// A server and the remote folder that a test moves files to and from.
class Remote {
 public:
  virtual ~Remote() = default;
  /// A logged-in client.
  virtual base::Result<Client> connect(const base::Context& ctx, const std::string& password,
                                       const Limits& limits) = 0;
  base::Result<Client> connect() { return connect({}, goodPassword(), {}); }
  virtual std::string goodPassword() const = 0;
  /// The folder as the client names it.
  virtual std::string remoteDir() const = 0;
  /// The same folder in this machine's file system.
  virtual std::string serverDir() const = 0;
};

class PlainFTP : public Remote {
 public:
  using Remote::connect;
  explicit PlainFTP(testsupport::PyFtpdOptions o = {}) : server_(o) {
    std::filesystem::create_directory(serverDir());
  }
  base::Result<Client> connect(const base::Context& ctx, const std::string& password,
                               const Limits& limits) override {
    return ConnectFTP(ctx, server_.addr(), "user", password, false, limits);
  }
  std::string goodPassword() const override { return "secret"; }
  std::string remoteDir() const override { return "/in"; }
  std::string serverDir() const override { return server_.root() + "/in"; }
  const testsupport::PyFtpd& server() const { return server_; }

 private:
  testsupport::PyFtpd server_;
};

class TlsFTP : public Remote {
 public:
  using Remote::connect;
  TlsFTP() : server_(certs().certFile, certs().keyFile) {
    ::setenv("SSL_CERT_FILE", certs().caFile.c_str(), 1);
  }
  base::Result<Client> connect(const base::Context& ctx, const std::string& password,
                               const Limits& limits) override {
    return ConnectFTP(ctx, server_.addr(), "anonymous", password, true, limits);
  }
  std::string goodPassword() const override { return "guest"; }
  std::string remoteDir() const override { return "/in"; }
  std::string serverDir() const override { return server_.dir(); }

 private:
  testsupport::Vsftpd server_;
};

class SFTP : public Remote {
 public:
  using Remote::connect;
  explicit SFTP(testsupport::SshdOptions o = {}) : server_(o) {
    std::filesystem::create_directory(serverDir());
    ::setenv("VEMOSERVER_KNOWNHOSTS", knownHosts().c_str(), 1);
    testsupport::writeFile(knownHosts(), server_.knownHostsLine() + "\n");
  }
  base::Result<Client> connect(const base::Context& ctx, const std::string& password,
                               const Limits& limits) override {
    return ConnectSFTP(ctx, server_.addr(), server_.user(), password, limits);
  }
  std::string goodPassword() const override { return server_.password(); }
  std::string remoteDir() const override { return serverDir(); }
  std::string serverDir() const override { return dir_ / "remote"; }
  std::string knownHosts() const { return dir_ / "known_hosts"; }
  testsupport::Sshd& server() { return server_; }

 private:
  testsupport::TempDir dir_;
  testsupport::Sshd server_;
};

}  // namespace ftpmove
