// The progress line of large inputs, drawn on a real terminal (a
// pseudo-terminal in place of this process's error output).
#include "progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/tempdir.h"

namespace vemoedi {
namespace {

using namespace std::chrono_literals;

// Puts a pseudo-terminal in place of the error output while it lives.
class TerminalOnStderr {
 public:
  TerminalOnStderr() {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::close(slave);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~TerminalOnStderr() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(master_);
  }
  /// What the terminal has shown so far.
  std::string shown() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
    return text_;
  }

 private:
  int master_ = -1;
  int saved_ = -1;
  std::string text_;
};

// A sparse file of `size` bytes, open and read up to `offset`.
struct ReadFile {
  testsupport::TempDir dir;
  std::string path = dir / "big.x12";
  int fd = -1;
  ReadFile(off_t size, off_t offset) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    EXPECT_EQ(::lseek(fd, offset, SEEK_SET), offset);
  }
  ~ReadFile() { ::close(fd); }
};

TEST(ProgressLine, ShowsTheReadShareOfALargeFileAndClearsItself) {
  ReadFile file(60'000'000, 30'000'000);
  EXPECT_EQ(readOffset(std::filesystem::canonical(file.path).string()), 30'000'000);
  TerminalOnStderr terminal;
  {
    ProgressLine progress(file.path, "big.x12");
    std::this_thread::sleep_for(1200ms);
    EXPECT_NE(terminal.shown().find("\rbig.x12:  50% of 60 MB"), std::string::npos)
        << terminal.shown();
    // The command's own output clears the line first.
    progress.printLine("an output");
    EXPECT_EQ(terminal.shown().substr(terminal.shown().size() - 4), "\r\033[K");
    std::this_thread::sleep_for(700ms);
  }
  std::string all = terminal.shown();
  EXPECT_EQ(all.substr(all.size() - 4), "\r\033[K");
}

TEST(ProgressLine, NothingForSmallFilesOrWithoutATerminal) {
  {
    ReadFile small(kProgressThreshold, 10);
    TerminalOnStderr terminal;
    {
      ProgressLine progress(small.path, "small.x12");
      std::this_thread::sleep_for(700ms);
    }
    EXPECT_EQ(terminal.shown(), "");
  }
  // The test's own error output is not a terminal under ctest; a pipe
  // stands in for it here so that the check holds when run by hand too.
  ReadFile big(60'000'000, 10);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
  int saved = ::dup(STDERR_FILENO);
  ::dup2(pipeFds[1], STDERR_FILENO);
  {
    ProgressLine progress(big.path, "big.x12");
    std::this_thread::sleep_for(700ms);
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  char buf[64];
  EXPECT_EQ(::read(pipeFds[0], buf, sizeof buf), -1);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace
}  // namespace vemoedi
