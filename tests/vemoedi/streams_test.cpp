// vemoedi on streams: the standard input and named pipes are read as they
// come, a stop ends the wait for them at once, a copy (for the commands
// that read their input twice) is bounded and never outlives the process,
// and what is neither a file nor a pipe is refused up front.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "fixture.h"

namespace vemoedi_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::readFile;

const char* kSample = "4010-850-bots-3.x12";

std::string demo(const std::string& name) {
  return std::string(VEMO_SOURCE_DIR) + "/examples/vemoserver/" + name;
}

// vemoedi started in the scratch folder, its standard input on a pipe the
// test holds (or a file), its error output in a file.
class Started {
 public:
  Started(const Scratch& s, std::vector<std::string> args, const std::string& stdinFile = "")
      : errFile_(s / "err.txt") {
    ::signal(SIGPIPE, SIG_IGN);  // a command that ends early must not end the test
    std::vector<std::string> argv = {VEMOEDI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = s.environment();
    std::vector<char*> a, e;
    for (auto& x : argv) a.push_back(x.data());
    for (auto& x : env) e.push_back(x.data());
    a.push_back(nullptr);
    e.push_back(nullptr);
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string dir = s.path();
    pid_ = ::fork();
    if (pid_ == 0) {
      int inFd = stdinFile.empty() ? in[0] : ::open(stdinFile.c_str(), O_RDONLY);
      int errFd = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int nul = ::open("/dev/null", O_WRONLY);
      ::dup2(inFd, 0);
      ::dup2(nul, 1);
      ::dup2(errFd, 2);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execve(a[0], a.data(), e.data());
      ::_exit(127);
    }
    ::close(in[0]);
    in_ = in[1];
  }
  ~Started() {
    if (in_ >= 0) ::close(in_);
    if (!code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove(errFile_);
  }

  /// Writes to its standard input.
  void feed(const std::string& data) {
    for (size_t done = 0; done < data.size();) {
      ssize_t n = ::write(in_, data.data() + done, data.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void signal(int sig) const { ::kill(pid_, sig); }
  /// Its exit code (128 plus the signal that ended it) once it ends within
  /// `limit`; nothing while it still runs.
  std::optional<int> waitFor(std::chrono::milliseconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
      }
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }
  std::string err() const { return readFile(errFile_.string()); }

 private:
  fs::path errFile_;
  pid_t pid_ = -1;
  int in_ = -1;
  std::optional<int> code_;
};

// A scratch folder with a map and an output folder for the commands.
struct StreamScratch : Scratch {
  StreamScratch() {
    fs::copy_file(demo("maps/850_to_csv.tmap"), (*this) / "map.tmap");
    fs::create_directory((*this) / "out");
  }
};

const std::vector<std::vector<std::string>> kCommands = {
    {"info", "-"},
    {"validate", "-"},
    {"split", "--out", "out", "-"},
    {"translate", "--map", "map.tmap", "--out", "out", "-"},
};

// The first Ctrl-C ends a command that waits for more of its standard
// input, as the help says, and nothing is left in the temporary folder.
TEST(Streams, TheFirstInterruptEndsTheWaitForInput) {
  StreamScratch s;
  std::string part = readFile(sample(kSample)).substr(0, 600);
  for (const auto& args : kCommands) {
    SCOPED_TRACE(args[0]);
    Started run(s, args);
    run.feed(part);
    EXPECT_FALSE(run.waitFor(300ms)) << run.err();  // waits for the rest
    run.signal(SIGINT);
    EXPECT_EQ(run.waitFor(3s), 130) << run.err();
    EXPECT_TRUE(fs::is_empty(s.tmp().path()));
    EXPECT_TRUE(fs::is_empty(s / "out"));
  }
}

// However the process ends, no copy of a stream stays behind: validate and
// info keep none, split and translate one without a name.
TEST(Streams, AKilledCommandLeavesNoCopy) {
  StreamScratch s;
  std::string data = readFile(sample(kSample));
  while (data.size() < (1 << 20)) data += data;
  for (const auto& args : kCommands) {
    SCOPED_TRACE(args[0]);
    Started run(s, args);
    run.feed(data);
    EXPECT_FALSE(run.waitFor(300ms));
    run.signal(SIGKILL);
    EXPECT_EQ(run.waitFor(3s), 128 + SIGKILL);
    EXPECT_TRUE(fs::is_empty(s.tmp().path()));
  }
}

// A named pipe is read as it comes: the command waits for its writer (and a
// stop ends that wait), then reads what it writes.
TEST(Streams, NamedPipesAreReadAsTheyCome) {
  StreamScratch s;
  ASSERT_EQ(::mkfifo((s / "pipe").c_str(), 0600), 0);
  for (std::string command : {"info", "translate"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, "pipe"};
    if (command == "translate") args = {command, "--map", "map.tmap", "--out", "out", "pipe"};
    Started waiting(s, args, "/dev/null");
    EXPECT_FALSE(waiting.waitFor(300ms));
    waiting.signal(SIGTERM);
    EXPECT_EQ(waiting.waitFor(3s), 128 + SIGTERM) << waiting.err();
  }

  std::string x12 = readFile(demo("mapin/po-1001.edi"));
  std::thread writer([&] { testsupport::writeFile(s / "pipe", x12); });
  auto r = s.run({"translate", "--map", "map.tmap", "--out", "out", "pipe"});
  writer.join();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "out/pipe.csv\n");
  EXPECT_FALSE(readFile(s / "out/pipe.csv").empty());
  std::thread again([&] { testsupport::writeFile(s / "pipe", x12); });
  r = s.run({"info", "pipe"});
  again.join();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("File: pipe\nSize: " + std::to_string(x12.size()) + " bytes\n", 0), 0u)
      << r.out;
}

// A byte-order mark before the ISA is skipped by every command; the input
// stays as it was and no output carries the mark.
TEST(Streams, AByteOrderMarkIsSkippedAndNotCopied) {
  StreamScratch s;
  const std::string bom = "\xEF\xBB\xBF";
  std::string plain = readFile(sample(kSample));
  testsupport::writeFile(s / "marked.x12", bom + plain);
  auto info = s.run({"info", "marked.x12"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  auto validated = s.run({"validate", "--ack", "997", "--out", "out", "marked.x12"});
  EXPECT_EQ(validated.exitCode, 0) << validated.err;
  auto split = s.run({"split", "--out", "out", "marked.x12"});
  EXPECT_EQ(split.exitCode, 0) << split.err;
  EXPECT_EQ(readFile(s / "marked.x12"), bom + plain);
  size_t outputs = 0;
  for (const std::string& name : s.names("out")) {
    std::string output = readFile(s / ("out/" + name));
    EXPECT_FALSE(output.starts_with(bom)) << name;
    // The acknowledgment and the split interchanges are X12 from their first byte.
    if (!name.ends_with(".txt")) {
      EXPECT_EQ(output.substr(0, 3), "ISA") << name;
    }
    ++outputs;
  }
  EXPECT_GT(outputs, 2u);
}

// What no command can read, and an --out that is no folder, are refused
// before anything is done.
TEST(Streams, DevicesAndOutputsThatAreNoFolderAreRefused) {
  StreamScratch s;
  s.copy(kSample, "a.x12");
  testsupport::writeFile(s / "file", "");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"info", "/dev/zero"}, "vemoedi: /dev/zero: is a device, not a file or a pipe\n"},
      {{"validate", "/dev/zero"}, "vemoedi: /dev/zero: is a device, not a file or a pipe\n"},
      {{"validate", "--out", "file", "a.x12"},
       "vemoedi: output folder \"file\" is not a folder\nTry \"vemoedi validate --help\".\n"},
      {{"split", "--out", "/dev/null", "a.x12"},
       "vemoedi: output folder \"/dev/null\" is not a folder\nTry \"vemoedi split --help\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto r = s.run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::is_empty(s / "out"));
  }
}

}  // namespace
}  // namespace vemoedi_test
