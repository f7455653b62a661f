// A stop is never an error, and an error is never a stop. Every registered
// task kind is run by the runtime, with the servers and files it needs, and
// stopped while it works: the job must end quietly (no ERROR row, no last
// error, no error e-mail) and leave every output whole. A kind registered
// without a row in the table fails here, so a new kind comes with its row.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "as2/partner.h"
#include "base/fd.h"
#include "base/staging.h"
#include "parser/x12util.h"
#include "serv/job.h"
#include "serv/registry.h"
#include "serv/runtime.h"
#include "support/as2_identities.h"
#include "support/ftp_servers.h"
#include "support/joblogrows.h"
#include "support/odbc_peers.h"
#include "support/smtp_server.h"
#include "support/sshd_server.h"
#include "support/tempdir.h"
#include "tasks/as2.h"
#include "tasks/builtin.h"
#include "tasks/custom.h"
#include "tasks/email.h"
#include "tasks/exec.h"
#include "tasks/exit.h"
#include "tasks/fileop.h"
#include "tasks/ftp.h"
#include "tasks/log.h"
#include "tasks/odbc_exec.h"
#include "tasks/odbc_has.h"
#include "tasks/pause.h"
#include "tasks/schedule.h"
#include "tasks/tarquil1.h"
#include "tasks/tarquil2.h"
#include "tasks/tarquil_lite.h"
#include "tasks/validator.h"
#include "tasks/x12split.h"
#include "valid/metacache.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// An interchange of `sets` small transaction sets.
std::string interchange(int sets) {
  // The control number of each set is its position, and SE counts three segments: ST, BEG and SE
  // itself. interchange(2) holds ST*850*1 and ST*850*2 and closes with GE*2*1. The split case
  // relies on this numbering to recognise whole outputs.
  std::string text = testdata::isa() + "\n" + testdata::gs() + "~\n";
  for (int i = 1; i <= sets; ++i) {
    text += "ST*850*" + std::to_string(i) + "~\nBEG*00~\nSE*3*" + std::to_string(i) + "~\n";
  }
  return text + "GE*" + std::to_string(sets) + "*1~\nIEA*1*000000001~\n";
}

// A TCP listener on loopback that accepts connections and never answers.
class SilentServer {
 public:
  // The port in addr stays 0, so the system picks a free one and getsockname reads it back for
  // addr(). There is no call to accept: the kernel completes the connection from the listen queue,
  // and the client is then left waiting for an answer.
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_.get(), 4) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
  }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  base::UniqueFd fd_;
  int port_ = 0;
};

// The files and peers of one case; they live as long as the case runs.
struct Scene {
  // Declared first and so destroyed last: the servers are shut down before the folder they may
  // still be using is removed.
  TempDir dir;
  std::unique_ptr<testsupport::PyFtpd> ftpd;
  std::unique_ptr<testsupport::Sshd> sshd;
  std::unique_ptr<SilentServer> silent;

  Scene() {
    for (const char* sub : {"in", "out", "bin", "remote"}) fs::create_directory(dir / sub);
  }
  std::string path(const std::string& rel) const { return dir / rel; }
  // An executable shell script at `rel` running `body`.
  std::string script(const std::string& rel, const std::string& body) const {
    std::string p = dir / rel;
    // The stream is a temporary that is closed at the end of this statement, so the script is
    // complete on disk, and no longer open for writing, before it is made executable and run.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }
  // Lists only regular files directly in the folder, so a staging folder is not mistaken for an
  // output. The order is whatever the directory yields.
  std::vector<std::string> files(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir / rel)) {
      if (e.is_regular_file()) out.push_back(e.path().filename());
    }
    return out;
  }
};

// One way of stopping a task kind while it works.
struct StopCase {
  std::string what;
  // Lays out the scene and makes the task.
  std::function<std::unique_ptr<serv::Task>(Scene&)> make;
  // True once the task is in the middle of its work; none: 300 ms after the start.
  std::function<bool(const Scene&)> busy;
  // Checks after the stop that every output is whole and no input is lost.
  std::function<void(const Scene&)> outputsWhole;
};

// Makes a task under its keyword and returns the concrete type, so that a case can fill in its
// fields before the pointer is converted to a serv::Task.
template <typename T>
std::unique_ptr<T> record(const char* keyword) {
  auto t = std::make_unique<T>();
  t->Name = keyword;
  return t;
}

// The bracketed names ISA, HDR and IEA are the ones that start the rows of the CSV written by the
// tarquil_lite case; change them together.
const std::string kOutboundMap =
    "u,out,output,X12,csv,004010,850,false,,~,*,:,\n"
    "1,S,ISA,ISA,,0,-1,[ISA]\n\"    2\",E,00,ISA01,,0,,\n\"    "
    "3\",E,,ISA13,ISA_Control_Number,0,,[ctl]\n"
    "4,S,BEG,BEG,,0,-1,[HDR]\n\"    5\",E,,BEG01,,0,,[p]\n"
    "6,S,IEA,IEA,,0,-1,[IEA]\n\"    7\",E,,IEA01,IEA_Count,0,,[n]\n\"    "
    "8\",E,,IEA02,ISA_Control_Number,0,,[c]\n";

std::unique_ptr<serv::Task> splitTask(Scene& s) {
  // The size matters: with 50000 sets the split has to be still at work when its first output is
  // noticed and the stop arrives.
  writeFile(s.path("in/big.x12"), interchange(50000));
  auto t = record<tasks::X12Split>("x12split");
  t->InputDir = s.path("in");
  t->FilePattern = "*.x12";
  t->OutputDir = s.path("out");
  return t;
}

// A receive with the login of the FTP test server. It returns the base type, so the SFTP case
// casts it back to change the account and switch to SSH.
std::unique_ptr<serv::Task> ftpTask(const std::string& addr, const std::string& local,
                                    const std::string& remote) {
  auto t = record<tasks::FTPOp>("ftp");
  t->Send = false;
  t->Host = addr;
  t->Dir = local;
  t->FilePattern = "*.x12";
  t->RemoteDir = remote;
  t->User = "user";
  t->Password = "secret";
  return t;
}

constexpr int kSftpFiles = 40;
const std::string kSftpBody(1 << 20, 'x');

// Every kind with the ways it is stopped.
std::map<std::string, std::vector<StopCase>> stopTable() {
  // Tasks that merely wait give no busy condition and are stopped after the fixed delay. Those
  // that produce files name a sign of progress on disk, so that the stop lands in the middle of
  // the work on a fast or a slow machine.
  std::map<std::string, std::vector<StopCase>> t;
  t["fileop"] = {
      {"a copy of many files",
       [](Scene& s) {
         // About 31 MiB in 2000 files, so one file in out/ means the copy has begun and is far
         // from done. Any name visible there must already have its full 16384 bytes.
         for (int i = 0; i < 2000; ++i) {
           writeFile(s.path("in/" + std::to_string(i) + ".txt"), std::string(16384, 'a'));
         }
         auto op = record<tasks::FileOp>("fileop");
         op->Action = tasks::OpCopy;
         op->Dir = s.path("in");
         op->FilePattern = "*.txt";
         op->DestDir = s.path("out");
         return op;
       },
       [](const Scene& s) { return !s.files("out").empty(); },
       [](const Scene& s) {
         for (const auto& name : s.files("out")) {
           EXPECT_EQ(readFile(s.path("out/" + name)), std::string(16384, 'a')) << name;
         }
       }},
      {"a watch of an empty folder",
       [](Scene& s) {
         auto op = record<tasks::FileOp>("fileop");
         op->Action = tasks::OpWatch;
         op->Dir = s.path("in");
         op->FilePattern = "*";
         return op;
       },
       {},
       {}},
  };
  t["exit"] = {
      {"the exit task itself", [](Scene&) { return record<tasks::Exit>("exit"); }, {}, {}}};
  t["log"] = {{"the pass pause after a log row",
               [](Scene&) {
                 auto l = record<tasks::Log>("log");
                 l->Text = "hello";
                 return l;
               },
               {},
               {}}};
  t["pause"] = {{"a long pause",
                 [](Scene&) {
                   auto p = record<tasks::Pause>("pause");
                   // Far longer than the ten seconds the harness waits for the end, so the test
                   // passes only if the stop cuts the pause short.
                   p->Seconds = 600;
                   return p;
                 },
                 {},
                 {}}};
  t["email"] = {{"a server that never answers",
                 [](Scene& s) {
                   // The Scene owns the listener, which keeps the port open for the whole case. It
                   // is not the mail server of the harness, which must stay without messages.
                   s.silent = std::make_unique<SilentServer>();
                   auto e = record<tasks::Email>("email");
                   e->Server = s.silent->addr();
                   e->Addr = "job@example.com";
                   e->To = "ops@example.com";
                   return e;
                 },
                 {},
                 {}}};
  t["ftp"] = {
      {"an FTP receive the server stalls in",
       [](Scene& s) {
         testsupport::PyFtpdOptions o;
         o.stallAfter = 64 * 1024;
         s.ftpd = std::make_unique<testsupport::PyFtpd>(o);
         fs::create_directory(s.ftpd->root() + "/in");
         writeFile(s.ftpd->root() + "/in/big.x12", std::string(1 << 20, 'x'));
         return ftpTask(s.ftpd->addr(), s.path("in"), "/in");
       },
       [](const Scene& s) { return fs::exists(base::stagingFolder(s.path("in"))); },
       [](const Scene& s) {
         EXPECT_TRUE(s.files("in").empty()) << "no part of the stalled file is kept";
         EXPECT_TRUE(fs::exists(s.ftpd->root() + "/in/big.x12")) << "nor lost on the server";
       }},
      {"an SFTP receive of many files",
       [](Scene& s) {
         s.sshd = std::make_unique<testsupport::Sshd>();
         writeFile(s.path("known_hosts"), s.sshd->knownHostsLine() + "\n");
         ::setenv("VEMOSERVER_KNOWNHOSTS", s.path("known_hosts").c_str(), 1);
         for (int i = 0; i < kSftpFiles; ++i) {
           writeFile(s.path("remote/" + std::to_string(i) + ".x12"), kSftpBody);
         }
         auto task = ftpTask(s.sshd->addr(), s.path("in"), s.path("remote"));
         // The cast is valid because ftpTask makes an FTPOp.
         auto& ftp = static_cast<tasks::FTPOp&>(*task);
         ftp.SSH = true;
         ftp.User = s.sshd->user();
         ftp.Password = s.sshd->password();
         return task;
       },
       // Received files are named a batch at a time: stop while the first batch is staged.
       [](const Scene& s) {
         // The task works on the folder at the same time and may remove it between the two calls.
         // The overloads taking ec do not throw then.
         std::error_code ec;
         auto staging = fs::path(base::stagingFolder(s.path("in")));
         return fs::exists(staging, ec) && !fs::is_empty(staging, ec);
       },
       [](const Scene& s) {
         EXPECT_LT(s.files("in").size(), static_cast<size_t>(kSftpFiles)) << "stopped midway";
         for (int i = 0; i < kSftpFiles; ++i) {
           std::string name = std::to_string(i) + ".x12";
           // A file may be in both places, or in one of them. What must not happen is a local file
           // that is incomplete or a file that is in neither.
           bool here = fs::exists(s.path("in/" + name));
           if (here) {
             EXPECT_EQ(readFile(s.path("in/" + name)), kSftpBody) << name;
           }
           EXPECT_TRUE(here || fs::exists(s.path("remote/" + name))) << name << " was lost";
         }
       }},
  };
  t["exec"] = {{"a program that runs long",
                [](Scene&) {
                  auto e = record<tasks::Exec>("exec");
                  // The program would run for 30 seconds and the harness waits 10 for the job to
                  // end, so a stop that waited for the program would fail the test.
                  e->Cmd = "sleep";
                  e->Params = "30";
                  return e;
                },
                {},
                {}}};
  t["custom"] = {{"a program that runs long",
                  [](Scene& s) {
                    auto c = record<tasks::Custom>("custom");
                    c->Cmd = s.script("bin/slow", "sleep 30");
                    c->Input = s.path("in/a");
                    c->Output = s.path("out/a");
                    return c;
                  },
                  {},
                  {}}};
  t["tarquil1"] = {{"a translator that runs long",
                    [](Scene& s) {
                      // The case puts a script of this name into bin/, which usePath places at the
                      // front of PATH, so a lookup by name finds it before an installed
                      // translator.
                      s.script("bin/tarqrun", "sleep 30");
                      return record<tasks::Tarquil1>("tarquil1");
                    },
                    {},
                    {}}};
  t["tarquil2"] = {{"a translator that runs long",
                    [](Scene& s) {
                      s.script("bin/tarqc", "sleep 30");
                      return record<tasks::Tarquil2>("tarquil2");
                    },
                    {},
                    {}}};
  t["tarquil_lite"] = {
      {"a translation of a large file",
       [](Scene& s) {
         writeFile(s.path("orders.tmap"), kOutboundMap);
         std::string csv = "ISA,0\n";
         // Enough rows to keep the translation running after the staging folder is first seen. All
         // of them go into one output, so a stop midway must leave no file in out/ at all.
         for (int i = 0; i < 400000; ++i) csv += "HDR,00\n";
         csv += "IEA,0,0\n";
         writeFile(s.path("in/big.csv"), csv);
         auto m = record<tasks::TarquilLite>("tarquil_lite");
         m->MapFile = s.path("orders.tmap");
         m->Input = s.path("in/*.csv");
         m->Output = s.path("out/$inputfile.x12");
         return m;
       },
       [](const Scene& s) { return fs::exists(base::stagingFolder(s.path("out"))); },
       [](const Scene& s) { EXPECT_TRUE(s.files("out").empty()) << "no partial translation"; }}};
  t["schedule"] = {{"a wait for New Year",
                    [](Scene&) {
                      auto c = record<tasks::Schedule>("schedule");
                      // Six fields with the seconds first: midnight on 1 January, so the stop
                      // falls into the wait.
                      c->Cron = std::vector<std::string>{"0 0 0 1 1 *"};
                      return c;
                    },
                    {},
                    {}}};
  // The recursion has no end condition and count(*) needs all its rows, so no result is ever
  // returned. The stop has to interrupt the running statement; there is no moment between rows to
  // check for it. The lambdas below copy the string because they outlive this function.
  const std::string endless =
      "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c";
  t["odbc_exec"] = {{"a statement that never ends",
                     [endless](Scene& s) {
                       auto o = record<tasks::ODBCExec>("odbc_exec");
                       o->Conn = testsupport::sqliteConn(s.path("endless.db"));
                       o->SQL = endless;
                       return o;
                     },
                     {},
                     {}}};
  t["odbc_has"] = {{"a query that never ends",
                    [endless](Scene& s) {
                      auto o = record<tasks::ODBCHas>("odbc_has");
                      o->Conn = testsupport::sqliteConn(s.path("endless.db"));
                      o->SQL = endless;
                      return o;
                    },
                    {},
                    {}}};
  // The small file is validated first: once its report is staged, the
  // large one is being read, however many cores validate it.
  t["validator"] = {{"a validation of a large file",
                     [](Scene& s) {
                       writeFile(s.path("in/a.x12"), interchange(1));
                       writeFile(s.path("in/big.x12"), interchange(300000));
                       fs::create_directory(s.path("done"));
                       auto v = record<tasks::Validator>("validator");
                       v->InputDir = s.path("in");
                       v->FilePattern = "*.x12";
                       v->OutputDir = s.path("out");
                       // Both outcomes lead to done/, so a big.x12 still in in/ proves that the
                       // stopped file was judged neither good nor bad.
                       v->SuccessDir = s.path("done");
                       v->FailDir = s.path("done");
                       v->Format = "txt,997";
                       return v;
                     },
                     [](const Scene& s) {
                       auto staging = base::stagingFolder(s.path("out"));
                       return fs::exists(staging) && !fs::is_empty(staging);
                     },
                     [](const Scene& s) {
                       EXPECT_TRUE(fs::exists(s.path("in/big.x12")))
                           << "a stopped file is not judged";
                       // The reports of a.x12 may or may not have reached out/ by the time of the
                       // stop, so an empty folder passes as well.
                       for (const auto& name : s.files("out")) {
                         EXPECT_TRUE(name.starts_with("a_")) << name << ": a stopped file's report";
                       }
                     }}};
  t["as2"] = {{"a send to a partner that never answers",
               [](Scene& s) {
                 s.silent = std::make_unique<SilentServer>();
                 fs::create_directory(s.path("keys"));
                 auto us = testsupport::makeIdentity(s.path("keys"), "us");
                 auto them = testsupport::makeIdentity(s.path("keys"), "them");
                 as2::Partner p;
                 // The task finds the partner by this name, so it must equal task->Partner below.
                 // The partner is saved in the folder that the environment variable names.
                 p.Name = "partner";
                 p.OurID = "US";
                 p.PartnerID = "THEM";
                 p.URL = "http://" + s.silent->addr() + "/as2";
                 p.PartnerCert = them.cert;
                 p.OurCert = us.cert;
                 p.OurKey = us.key;
                 ::setenv("VEMOSERVER_AS2_DIR", s.path("as2").c_str(), 1);
                 EXPECT_FALSE(as2::savePartner(s.path("as2"), p));
                 writeFile(s.path("in/order.x12"), interchange(1));
                 auto task = record<tasks::AS2Op>("as2");
                 task->Partner = "partner";
                 task->Dir = s.path("in");
                 task->FilePattern = "*.x12";
                 return task;
               },
               {},
               [](const Scene& s) {
                 EXPECT_EQ(s.files("in"), std::vector<std::string>{"order.x12"})
                     << "the file stays until the partner has it";
               }}};
  t["x12split"] = {{"a split of a large file", splitTask,
                    [](const Scene& s) { return !s.files("out").empty(); },
                    [](const Scene& s) {
                      auto outputs = s.files("out");
                      EXPECT_LT(outputs.size(), 50000u) << "stopped midway";
                      for (const auto& name : outputs) {
                        std::string text = readFile(s.path("out/" + name));
                        // The part of the file name before the underscore is the number of the
                        // set. A file named 17_... must end with SE*3*17 and then with the closing
                        // GE and IEA of a group of one set, which a file cut short would lack.
                        EXPECT_TRUE(text.ends_with("SE*3*" + name.substr(0, name.find('_')) +
                                                   "~\nGE*1*1~\nIEA*1*000000001~\n"))
                            << name << ": " << text.substr(text.size() - 60);
                      }
                    }}};
  return t;
}

std::vector<std::string> registeredKinds() {
  // The test parameters are made from this list before any SetUp has run, so the kinds are
  // registered here. SetUp registers them again, which means that repeating it must do no harm.
  tasks::registerBuiltinTasks();
  return serv::taskKinds();
}

// Runs jobs through a runtime over a job folder of the test's own, with the
// error e-mail on and pointed at a real SMTP server.
class RuntimeHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    tasks::registerBuiltinTasks();
    testsupport::useTestOdbcConfig();
    valid::setStdDir(VEMO_STANDARDS_DIR);
    ::setenv("VEMOSERVERDIR", home_.str().c_str(), 1);
    fs::create_directories(home_ / "Documents/vemoserver");
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Made last, once the home folder exists and the variable points to it, so that the runtime
    // starts out in the test's own folder.
    rt_ = std::make_unique<serv::Runtime>();
  }
  // PATH belongs to the whole process. Left changed, it would keep pointing to the bin/ folder of
  // a scene that is gone.
  void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }

  // A job of the one task that sends its error e-mail to the test's server.
  std::shared_ptr<serv::Job> jobOf(std::unique_ptr<serv::Task> task) {
    // Shared, so a test can keep the job and read its log after the runtime has finished with it.
    // The address and password must match mailOptions, or the server would have no reason to
    // accept the error e-mail.
    auto job = std::make_shared<serv::Job>();
    job->options.EmailOnError = true;
    job->options.Server = mail_.addr();
    job->options.Addr = "job@example.com";
    job->options.Password = "s3cret";
    job->options.To = "ops@example.com";
    job->options.Subject = "job failed";
    job->addTask(std::move(task));
    return job;
  }

  // Checks the condition before the clock, so it is tried at least once whatever the limit. The
  // steady clock keeps a change of the system time from shortening or stretching the wait.
  bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Runs `job` as `name`, stops it once `busy` holds (or after 300 ms) and
  // waits for it to end.
  void runAndStop(const std::string& name, std::shared_ptr<serv::Job> job,
                  const std::function<bool()>& busy) {
    rt_->Update("", name, std::move(job));
    rt_->Run(name);
    if (busy) {
      // Not an ASSERT: if the task never gets to work, the job must still be stopped below and not
      // be left running.
      EXPECT_TRUE(waitUntil(busy, 20s)) << "the task never got to work";
    } else {
      std::this_thread::sleep_for(300ms);
    }
    rt_->Stop(name);
    // A failed ASSERT leaves only this helper; the caller goes on with its own checks.
    ASSERT_TRUE(waitUntil([&] { return !rt_->IsRunning(name); }, 10s)) << "the stop was not seen";
  }

  void expectQuietEnd(const std::string& name, const serv::Job& job) {
    EXPECT_TRUE(rt_->LastError(name).ok()) << rt_->LastError(name).text();
    for (const auto& row : testsupport::logRows(job)) {
      // Comparing the first five letters catches both "ERROR" and "ERROR FATAL".
      EXPECT_NE(row.message.substr(0, 5), "ERROR") << row.message << ": " << row.file;
    }
    // An empty mailbox means something only because the failure tests below send through the same
    // setup and expect exactly one message.
    EXPECT_TRUE(mail_.messages().empty()) << "an error e-mail was sent";
  }

  static testsupport::SmtpServerOptions mailOptions() {
    testsupport::SmtpServerOptions o;
    o.user = "job@example.com";
    o.password = "s3cret";
    return o;
  }

  // Builds on the saved PATH and not on the current one, so the cases of one kind do not pile up
  // the bin/ folders of earlier scenes.
  void usePath(const Scene& scene) {
    ::setenv("PATH", (scene.path("bin") + ":" + oldPath_).c_str(), 1);
  }

  // Members are destroyed in reverse order: the runtime goes first, while the mail server and the
  // home folder it uses still exist.
  TempDir home_;
  testsupport::SmtpServer mail_{mailOptions()};
  std::string oldPath_;
  std::unique_ptr<serv::Runtime> rt_;
};

class StopEveryKind : public RuntimeHarness, public ::testing::WithParamInterface<std::string> {};

TEST_P(StopEveryKind, EndsQuietlyWithOutputsWhole) {
  const std::string& kind = GetParam();
  auto table = stopTable();
  auto row = table.find(kind);
  ASSERT_NE(row, table.end()) << "the task kind \"" << kind
                              << "\" has no row in the stop table of this test: add one that "
                                 "stops it while it works";
  for (const StopCase& c : row->second) {
    SCOPED_TRACE(kind + ": " + c.what);
    // Every case gets its own folders and servers, and they last until the checks at the end of
    // the loop body are done.
    Scene scene;
    usePath(scene);
    auto job = jobOf(c.make(scene));
    std::string name = kind + ".json";
    // An empty busy is passed on as an empty function, which selects the fixed delay. Wrapped in
    // the lambda it would count as present, and calling it would throw.
    runAndStop(
        name, job,
        c.busy ? std::function<bool()>([&] { return c.busy(scene); }) : std::function<bool()>());
    expectQuietEnd(name, *job);
    if (c.outputsWhole) c.outputsWhole(scene);
    // Both folders are looked at because receiving tasks stage their files in in/, the others in
    // out/.
    for (const char* folder : {"in", "out"}) {
      EXPECT_FALSE(fs::exists(base::stagingFolder(scene.path(folder))))
          << "a staged file was left in " << folder;
    }
  }
}

// One test per registered kind, named after it. gtest accepts only letters, digits and underscores
// there, so a kind with other characters in its keyword would need a name translated for it.
INSTANTIATE_TEST_SUITE_P(Registered, StopEveryKind, ::testing::ValuesIn(registeredKinds()),
                         [](const auto& kind) { return kind.param; });

// The test above looks up registered kinds only, so a row left behind by a renamed or removed kind
// would never run and never be noticed without this check.
TEST(StopTable, NamesOnlyRegisteredKinds) {
  auto kinds = registeredKinds();
  for (const auto& [kind, cases] : stopTable()) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end())
        << "the stop table has a row for \"" << kind << "\", which is no registered kind";
  }
}

// The other way round, through the same harness: a failure and a crash are
// failures, with their row, the last error and the e-mail.
struct ThrowingTask : serv::TaskRecord {
  ThrowingTask() { Name = "throws"; }
  base::Error Run(const base::Context&, serv::Job&) override {
    throw std::out_of_range("vector index");
  }
  std::string String() const override { return ""; }
  std::vector<serv::Field> fields() override { return withHeader({}); }
};

using FailuresAreNoStops = RuntimeHarness;

TEST_F(FailuresAreNoStops, AFailingTaskIsRecordedAndMailed) {
  Scene scene;
  auto split = record<tasks::X12Split>("x12split");
  split->InputDir = scene.path("missing");
  split->FilePattern = "[";
  auto job = jobOf(std::move(split));
  // With this option the failure ends the job by itself, so the test can wait for the end without
  // calling Stop.
  job->options.StopOnError = true;
  // The job is copied into the call, not moved, because its log is read further down.
  rt_->Update("", "fails.json", job);
  rt_->Run("fails.json");
  ASSERT_TRUE(waitUntil([&] { return !rt_->IsRunning("fails.json"); }, 10s));
  EXPECT_FALSE(rt_->LastError("fails.json").ok());
  auto rows = testsupport::logRows(*job);
  ASSERT_FALSE(rows.empty());
  // An exact match: an ordinary failure is logged as "ERROR", and "ERROR FATAL" is kept for a
  // crash.
  EXPECT_EQ(rows.back().message, "ERROR");
  EXPECT_EQ(mail_.messages().size(), 1u);
}

TEST_F(FailuresAreNoStops, ACrashIsAFailureNamingTheTask) {
  // StopOnError is not set here; an exception must end the job regardless.
  auto job = jobOf(std::make_unique<ThrowingTask>());
  rt_->Update("", "crash.json", job);
  rt_->Run("crash.json");
  ASSERT_TRUE(waitUntil([&] { return !rt_->IsRunning("crash.json"); }, 10s))
      << "a crash ends its job";
  // Tasks are counted from 1 in the text, followed by the task name, the exception type and its
  // message. The log row carries only the last two.
  EXPECT_EQ(rt_->LastError("crash.json").text(),
            "task 1 (throws) failed unexpectedly: std::out_of_range: vector index");
  auto rows = testsupport::logRows(*job);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].message, "ERROR FATAL");
  EXPECT_EQ(rows[0].file, "std::out_of_range: vector index");
  EXPECT_EQ(mail_.messages().size(), 1u);
  // The trace file takes its name from the job without the extension: crash.json gives
  // crash_fatal.trace.
  EXPECT_TRUE(fs::exists(home_ / "Documents/vemoserver/crash_fatal.trace"));
}

}  // namespace
