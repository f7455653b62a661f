// Stopping a job while one of its long-running tasks works must end the job
// quietly: the task's error is a cancellation (whatever its module's own
// text), the task loop writes no ERROR row, and the runtime keeps no last
// error, also under StopOnError.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/fd.h"
#include "parser/x12util.h"
#include "serv/job.h"
#include "serv/runtime.h"
#include "support/joblogrows.h"
#include "support/odbc_peers.h"
#include "support/tempdir.h"
#include "tasks/builtin.h"
#include "tasks/email.h"
#include "tasks/exec.h"
#include "tasks/fileop.h"
#include "tasks/odbc_exec.h"
#include "tasks/validator.h"
#include "tasks/x12split.h"
#include "valid/metacache.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TempDir;

// An interchange of `sets` small transaction sets.
std::string interchange(int sets) {
  std::string text = testdata::isa() + "\n" + testdata::gs() + "~\n";
  for (int i = 1; i <= sets; ++i) {
    text += "ST*850*" + std::to_string(i) + "~\nBEG*00~\nSE*3*" + std::to_string(i) + "~\n";
  }
  return text + "GE*" + std::to_string(sets) + "*1~\nIEA*1*000000001~\n";
}

// A TCP listener on loopback that accepts connections and never answers.
class SilentServer {
 public:
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_.get(), 4) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "listen on loopback";
    }
    port_ = ntohs(addr.sin_port);
  }
  int port() const { return port_; }

 private:
  base::UniqueFd fd_;
  int port_ = 0;
};

struct StopDuringTask : ::testing::Test {
  TempDir dir;
  serv::Job job;

  void SetUp() override {
    job.prefix = dir / "job";
    for (const char* sub : {"in", "out"}) fs::create_directory(dir / sub);
    valid::SetStdDir(VEMO_STANDARDS_DIR);
  }

  // Runs the job's only task once and stops the job after `delay` (at once
  // for zero); the task's error.
  base::Error runAndStop(std::chrono::milliseconds delay) {
    base::CancelSource stop;
    if (delay == 0ms) stop.cancel();
    std::thread stopper([&] {
      if (delay > 0ms) {
        std::this_thread::sleep_for(delay);
        stop.cancel();
      }
    });
    auto start = std::chrono::steady_clock::now();
    base::Error err = job.runTask(stop.context(), "job.json", 0, [] {});
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, delay + 5s) << "the stop was not noticed";
    return err;
  }

  void expectQuietStop(const base::Error& err) {
    EXPECT_TRUE(base::isCancelled(err)) << err.text();
    for (const auto& row : testsupport::logRows(job)) {
      EXPECT_NE(row.message, "ERROR") << row.file;
    }
  }
};

TEST_F(StopDuringTask, Split) {
  testsupport::writeFile(dir / "in/big.x12", interchange(50000));
  auto task = std::make_unique<tasks::X12Split>();
  task->InputDir = dir / "in";
  task->FilePattern = "*.x12";
  task->OutputDir = dir / "out";
  job.addTask(std::move(task));
  base::Error err = runAndStop(100ms);
  EXPECT_EQ(err.text(), "x12split: cancelled");
  expectQuietStop(err);
}

TEST_F(StopDuringTask, Validate) {
  testsupport::writeFile(dir / "in/big.x12", interchange(100));
  auto task = std::make_unique<tasks::Validator>();
  task->InputDir = dir / "in";
  task->FilePattern = "*.x12";
  task->OutputDir = dir / "out";
  task->Format = "txt";
  job.addTask(std::move(task));
  base::Error err = runAndStop(0ms);
  EXPECT_EQ(err.text(), "processing interrupted");
  expectQuietStop(err);
  EXPECT_TRUE(fs::exists(dir / "in/big.x12")) << "a stopped file is not judged";
}

TEST_F(StopDuringTask, Copy) {
  testsupport::writeFile(dir / "in/a.txt", "a");
  auto task = std::make_unique<tasks::FileOp>();
  task->Dir = dir / "in";
  task->FilePattern = "*.txt";
  task->DestDir = dir / "out";
  task->Action = tasks::OpCopy;
  job.addTask(std::move(task));
  expectQuietStop(runAndStop(0ms));
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST_F(StopDuringTask, Program) {
  auto task = std::make_unique<tasks::Exec>();
  task->Cmd = "sleep";
  task->Params = "30";
  job.addTask(std::move(task));
  expectQuietStop(runAndStop(200ms));
}

TEST_F(StopDuringTask, Email) {
  SilentServer server;
  auto task = std::make_unique<tasks::Email>();
  task->Server = "127.0.0.1:" + std::to_string(server.port());
  task->Addr = "job@example.com";
  task->To = "ops@example.com";
  job.addTask(std::move(task));
  expectQuietStop(runAndStop(200ms));
}

TEST_F(StopDuringTask, Statement) {
  testsupport::useTestOdbcConfig();
  auto task = std::make_unique<tasks::ODBCExec>();
  task->Conn = testsupport::sqliteConn(dir / "endless.db");
  task->SQL =
      "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c";
  job.addTask(std::move(task));
  expectQuietStop(runAndStop(200ms));
}

// Through the runtime: a stop during a split leaves no last error, also when
// the job stops on errors.
TEST_F(StopDuringTask, RuntimeKeepsNoLastError) {
  tasks::registerBuiltinTasks();
  ::setenv("VEMOSERVERDIR", dir.str().c_str(), 1);
  fs::create_directories(dir / "Documents/vemoserver");
  testsupport::writeFile(dir / "in/big.x12", interchange(50000));
  auto splitJob = std::make_shared<serv::Job>();
  splitJob->options.StopOnError = true;
  auto task = std::make_unique<tasks::X12Split>();
  task->InputDir = dir / "in";
  task->FilePattern = "*.x12";
  task->OutputDir = dir / "out";
  splitJob->addTask(std::move(task));
  serv::Runtime rt;
  rt.Update("", "split.json", splitJob);
  rt.Run("split.json");
  for (int i = 0; i < 500 && fs::is_empty(dir / "out"); ++i) std::this_thread::sleep_for(10ms);
  rt.Stop("split.json");
  for (int i = 0; i < 500 && rt.IsRunning("split.json"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(rt.IsRunning("split.json"));
  EXPECT_TRUE(rt.LastError("split.json").ok()) << rt.LastError("split.json").text();
  for (const auto& row : testsupport::logRows(*splitJob)) EXPECT_NE(row.message, "ERROR");
}

}  // namespace
