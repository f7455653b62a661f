// Drives the file-transfer benchmark for run.sh:
//   ftpbench serve                    starts vsftpd (plain and with TLS) and
//                                     sshd on loopback, prints how to reach
//                                     them, and runs until stdin closes
//   ftpbench get <proto> <addr> <user> <password> <remote> <local>
//   ftpbench put <proto> <addr> <user> <password> <local> <remote>
//                                     one transfer with this system's client;
//                                     <proto> is ftp, ftps or sftp
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "base/atomicfile.h"
#include "ftp/ftp.h"
#include "ftpmove/ftpmove.h"
#include "ftpmove/sftp.h"
#include "support/ftp_servers.h"
#include "support/sshd_server.h"

namespace {

using namespace std::chrono_literals;

int serve() {
  testsupport::TestCerts certs;
  testsupport::Vsftpd plain;
  testsupport::Vsftpd tls(certs.certFile, certs.keyFile);
  testsupport::Sshd sshd;
  testsupport::TempDir sftpDir;
  std::string knownHosts = sftpDir / "known_hosts";
  testsupport::writeFile(knownHosts, sshd.knownHostsLine() + "\n");
  fmt::print("ftp 127.0.0.1:{} {}\n", plain.port(), plain.dir());
  fmt::print("ftps localhost:{} {}\n", tls.port(), tls.dir());
  fmt::print("sftp {} {} {} {}\n", sshd.addr(), sshd.user(), sshd.password(), sftpDir.str());
  fmt::print("ca {}\nknownhosts {}\nREADY\n", certs.caFile, knownHosts);
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}

base::Error transfer(bool get, const std::string& proto, const std::string& addr,
                     const std::string& user, const std::string& password, const std::string& from,
                     const std::string& to) {
  if (proto == "sftp") {
    auto s = ftpmove::SFTPSession::connect({}, addr, user, password, ftpmove::knownHostsFile(), {});
    if (!s) return s.error();
    if (!get) return (*s)->Upload(from, to);
    base::AtomicFile file;
    if (auto err = file.open(to, 0666, base::AtomicFile::Place::Staged)) return err;
    if (auto err = (*s)->Download(from, file)) return err;
    return file.commit();
  }
  auto c = ftp::ServerConn::DialTimeout(addr, 10s, proto == "ftps");
  if (!c) return c.error();
  (*c)->DisableEPSV = true;
  if (auto err = (*c)->Login(user, password)) return err;
  base::Error err = get ? (*c)->Download(to, from) : (*c)->Upload(from, to);
  (void)(*c)->Quit();
  return err;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "serve" && argc == 2) return serve();
  if ((cmd == "get" || cmd == "put") && argc == 8) {
    base::Error err = transfer(cmd == "get", argv[2], argv[3], argv[4], argv[5], argv[6], argv[7]);
    if (err) fmt::print(stderr, "{}\n", err.text());
    return err ? 1 : 0;
  }
  fmt::print(stderr,
             "usage: ftpbench serve | get|put <proto> <addr> <user> <password> <from> <to>\n");
  return 2;
}
