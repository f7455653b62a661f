// Drives the small-files benchmark for run.sh:
//   smallfiles serve                 starts vsftpd and sshd on loopback, prints
//                                    how to reach them, runs until stdin closes
//   smallfiles <kind> <in> <out> [<arg>]
//                                    runs one file task once, as a job runs it,
//                                    and prints its wall time in seconds:
//     validator  validates <in>/*, html and 997 into <out>, inputs to <arg>
//     split      splits <in>/* into <out>
//     mapper     translates <in>/* with the map <arg> into <out>
//     copy, move copies or moves <in>/* into <out>
//     ftp, sftp  receives the server folder <in> ("/in" of vsftpd, or a path
//                for sshd) into <out>; <arg> is "addr user password"
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "serv/job.h"
#include "support/ftp_servers.h"
#include "support/sshd_server.h"
#include "tasks/fileop.h"
#include "tasks/ftp.h"
#include "tasks/tarquil_lite.h"
#include "tasks/validator.h"
#include "tasks/x12split.h"
#include "valid/metacache.h"

namespace {

int serve() {
  testsupport::Vsftpd ftp;
  testsupport::Sshd sshd;
  testsupport::TempDir sftpDir;
  // Not in the served folder, which run.sh empties before each run.
  testsupport::TempDir keysDir;
  std::string knownHosts = keysDir / "known_hosts";
  testsupport::writeFile(knownHosts, sshd.knownHostsLine() + "\n");
  fmt::print("ftp 127.0.0.1:{} {}\n", ftp.port(), ftp.dir());
  fmt::print("sftp {} {} {} {}\n", sshd.addr(), sshd.user(), sshd.password(), sftpDir.str());
  fmt::print("knownhosts {}\nREADY\n", knownHosts);
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}

std::unique_ptr<serv::TaskRecord> task(const std::string& kind, const std::string& in,
                                       const std::string& out, const std::string& arg) {
  if (kind == "validator") {
    auto t = std::make_unique<tasks::Validator>();
    t->InputDir = in;
    t->FilePattern = "*";
    t->OutputDir = out;
    t->SuccessDir = t->FailDir = arg;
    t->Format = "html,997";
    return t;
  }
  if (kind == "split") {
    auto t = std::make_unique<tasks::X12Split>();
    t->InputDir = in;
    t->FilePattern = "*";
    t->OutputDir = out;
    return t;
  }
  if (kind == "mapper") {
    auto t = std::make_unique<tasks::TarquilLite>();
    t->MapFile = arg;
    t->Input = in + "/*";
    t->Output = out + "/$inputfile.csv";
    return t;
  }
  if (kind == "copy" || kind == "move") {
    auto t = std::make_unique<tasks::FileOp>();
    t->Action = kind == "copy" ? tasks::OpCopy : tasks::OpMove;
    t->Dir = in;
    t->FilePattern = "*";
    t->DestDir = out;
    return t;
  }
  if (kind == "ftp" || kind == "sftp") {
    auto t = std::make_unique<tasks::FTPOp>();
    std::istringstream(arg) >> t->Host >> t->User >> t->Password;
    t->SSH = kind == "sftp";
    t->Send = false;
    t->Dir = out;
    t->FilePattern = "*";
    t->RemoteDir = in;
    return t;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind = argc > 1 ? argv[1] : "";
  if (kind == "serve" && argc == 2) return serve();
  auto t = argc >= 4 ? task(kind, argv[2], argv[3], argc > 4 ? argv[4] : "") : nullptr;
  if (!t) {
    fmt::print(stderr, "usage: smallfiles serve | <kind> <in> <out> [<arg>]\n");
    return 2;
  }
  valid::setStdDir(VEMO_STANDARDS_DIR);
  serv::Job job;
  job.prefix = std::string(argv[3]) + ".job";
  auto start = std::chrono::steady_clock::now();
  base::Error err = t->Run(base::Context::background(), job);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (err) {
    fmt::print(stderr, "{}\n", err.text());
    return 1;
  }
  fmt::print("{:.3f}\n", took.count());
  return 0;
}
