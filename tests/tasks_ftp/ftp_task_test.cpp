// The ftp task: rows of the job log, the restart after an empty receive,
// stops and warnings, against real servers.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "serv/job.h"
#include "serv/task.h"
#include "support/ftp_servers.h"
#include "support/joblogrows.h"
#include "support/sshd_server.h"
#include "tasks/ftp.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Row;
using testsupport::writeFile;
namespace fs = std::filesystem;

// The tests share this layout: local/ is the task's side of the transfer for both directions, and
// the job writes its log beside it under the prefix "job".
struct FTPTask : ::testing::Test {
  void SetUp() override {
    fs::create_directory(dir / "local");
    job.prefix = dir / "job";
  }
  // Fills in a plain FTP task with the fixed test login. Tests that go over SFTP afterwards
  // override SSH, RemoteDir, User and Password, because that server has its own account and works
  // on real paths.
  tasks::FTPOp task(bool send, const std::string& host, const std::string& pattern) {
    tasks::FTPOp t;
    t.Name = "ftp";
    t.Send = send;
    t.Host = host;
    t.Dir = dir / "local";
    t.FilePattern = pattern;
    t.RemoteDir = "/in";
    t.User = "user";
    t.Password = "secret";
    return t;
  }
  testsupport::TempDir dir;
  serv::Job job;
};

TEST_F(FTPTask, ReceivesRestartsWhenNothingIsThereAndSends) {
  testsupport::PyFtpd server;
  fs::create_directory(server.root() + "/in");
  writeFile(server.root() + "/in/in.x12", "ISA");
  writeFile(server.root() + "/in/other.txt", "x");

  auto receive = task(false, server.addr(), "*.x12");
  EXPECT_EQ(receive.String(), server.addr() + " " + dir / "local" + " [*.x12] /in");
  ASSERT_FALSE(receive.Run({}, job));
  EXPECT_EQ(testsupport::readFile(dir / "local/in.x12"), "ISA");
  // The first pass took in.x12 off the server and other.txt does not match, so this pass finds
  // nothing and asks for a restart.
  base::Error again = receive.Run({}, job);
  EXPECT_TRUE(again.is(serv::ErrJobRestart)) << again.text();

  auto send = task(true, server.addr(), "*.*");
  ASSERT_FALSE(send.Run({}, job));
  ASSERT_FALSE(send.Run({}, job));  // nothing left to send: no error
  // One row per file transferred: the empty receive and the empty send added none.
  EXPECT_EQ(testsupport::logRows(job), (std::vector<Row>{{"ftp receive", server.addr(), "in.x12"},
                                                         {"ftp send", server.addr(), "in.x12"}}));
  // in.x12 is back because the send uploaded it; other.txt was never matched and never moved.
  EXPECT_TRUE(fs::exists(server.root() + "/in/in.x12"));
  EXPECT_TRUE(fs::exists(server.root() + "/in/other.txt"));
}

// A file is deleted on the server only once it is safe here, and files are
// made safe a group at a time: a stop before its group is safe leaves the
// file on the server alone, with no row, for the next pass.
TEST_F(FTPTask, AStopMidReceiveLeavesWhatIsNotSafeHereOnTheServer) {
  testsupport::PyFtpdOptions o;
  // The 5 bytes of a.x12 get through in full, while b.x12, 1 MiB long, hangs after 64 KiB. That
  // puts the stop between a finished file and an unfinished one.
  o.stallAfter = 64 * 1024;
  testsupport::PyFtpd server(o);
  fs::create_directory(server.root() + "/in");
  writeFile(server.root() + "/in/a.x12", "small");
  writeFile(server.root() + "/in/b.x12", std::string(1 << 20, 'x'));  // the server freezes in it
  base::CancelSource stop;
  // Run blocks this thread, so the cancel has to come from another one. The delay leaves time for
  // a.x12 to arrive and for b.x12 to hang.
  std::thread stopper([&] {
    std::this_thread::sleep_for(700ms);
    stop.cancel();
  });
  base::Error err = task(false, server.addr(), "*.x12").Run(stop.context(), job);
  stopper.join();
  EXPECT_EQ(err.text(), "stopping");
  EXPECT_TRUE(base::isCanceled(err)) << "a stop is no failure";
  EXPECT_EQ(testsupport::logRows(job), std::vector<Row>{});
  EXPECT_TRUE(fs::is_empty(dir / "local"));
  EXPECT_EQ(testsupport::readFile(server.root() + "/in/a.x12"), "small");
}

// A received file never replaces a local one of the same name, over FTP as
// over SFTP: it gets a number and a row says so.
TEST_F(FTPTask, AReceivedFileNeverReplacesALocalOne) {
  testsupport::PyFtpd ftp;
  fs::create_directory(ftp.root() + "/in");
  testsupport::Sshd sftp;
  // The host key of the test server must be on file, and the variable must point to that file,
  // before the first SFTP connection is made.
  writeFile(dir / "known_hosts", sftp.knownHostsLine() + "\n");
  ::setenv("VEMOSERVER_KNOWNHOSTS", (dir / "known_hosts").c_str(), 1);
  fs::create_directory(dir / "remote");

  auto overFTP = task(false, ftp.addr(), "*.x12");
  auto overSFTP = task(false, sftp.addr(), "*.x12");
  overSFTP.SSH = true;
  overSFTP.RemoteDir = dir / "remote";
  overSFTP.User = sftp.user();
  overSFTP.Password = sftp.password();
  // Pairs each task with the real folder behind its remote side. The FTP task says "/in", which is
  // a folder under the server's root, whereas the SFTP task is given the full path itself.
  struct Case {
    tasks::FTPOp& op;
    std::string remoteDir;
  } cases[] = {{overFTP, ftp.root() + "/in"}, {overSFTP, dir / "remote"}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.op.Host);
    // Both rounds use the same local folder and log, so the in.1.x12 and the rows of the FTP round
    // must go before the SFTP round.
    fs::remove_all(dir / "local");
    fs::create_directory(dir / "local");
    fs::remove(job.prefix + ".csv");
    writeFile(dir / "local/in.x12", "yesterday");
    writeFile(c.remoteDir + "/in.x12", "today");
    ASSERT_FALSE(c.op.Run({}, job));
    EXPECT_EQ(testsupport::readFile(dir / "local/in.x12"), "yesterday");
    EXPECT_EQ(testsupport::readFile(dir / "local/in.1.x12"), "today");
    EXPECT_FALSE(fs::exists(c.remoteDir + "/in.x12"));
    // The row about the taken name comes first, and the receive row keeps the name the file had on
    // the server, not the numbered one.
    EXPECT_EQ(testsupport::logRows(job),
              (std::vector<Row>{{"name taken", dir / "local/in.x12", dir / "local/in.1.x12"},
                                {"ftp receive", c.op.Host, "in.x12"}}));
  }
}

TEST_F(FTPTask, HostileNamesGetWarningRows) {
  testsupport::PyFtpdOptions o;
  o.hostile = true;
  testsupport::PyFtpd server(o);
  fs::create_directory(server.root() + "/in");
  base::Error err = task(false, server.addr(), "*").Run({}, job);
  // Every name offered was passed over, so nothing was received and the task asks for a restart,
  // just as with an empty folder.
  EXPECT_TRUE(err.is(serv::ErrJobRestart)) << err.text();
  auto rows = testsupport::logRows(job);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Row{"WARNING",
                          "passed over the remote name \"..\" from " + server.addr() +
                              ": it is not a plain file name",
                          ""}));
}

TEST_F(FTPTask, SSHWinsOverSSL) {
  testsupport::Sshd server;
  writeFile(dir / "known_hosts", server.knownHostsLine() + "\n");
  ::setenv("VEMOSERVER_KNOWNHOSTS", (dir / "known_hosts").c_str(), 1);
  fs::create_directory(dir / "remote");
  writeFile(dir / "local/out.x12", "ISA");
  auto send = task(true, server.addr(), "*.x12");
  // With both flags set, the send can only succeed over SSH, since an sshd is listening at the
  // address.
  send.SSH = send.SSL = true;
  send.RemoteDir = dir / "remote";
  send.User = server.user();
  send.Password = server.password();
  ASSERT_FALSE(send.Run({}, job));
  EXPECT_EQ(testsupport::readFile(dir / "remote/out.x12"), "ISA");
  EXPECT_EQ(testsupport::logRows(job), (std::vector<Row>{{"ftp send", server.addr(), "out.x12"}}));
}

}  // namespace
