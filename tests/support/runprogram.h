#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

/// How a program run by runProgram ended and what it wrote.
struct ProgramRun {
  int exitCode = -1;  ///< the exit code, or 128 plus the signal that ended it
  std::string out;    ///< standard output
  std::string err;    ///< error output
};

/// Where a program runs and what it reads.
struct ProgramSetup {
  std::vector<std::string> env;  ///< the whole environment; empty: this process's
  std::string dir;               ///< working folder; empty: this process's
  std::string input;             ///< bytes on a pipe to its standard input
  std::string inputFile;         ///< a file as its standard input instead
};

/// Runs `argv` to its end and collects its output (a pipe each for standard
/// output and error output, fed and drained together so no side can block).
inline ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramSetup& setup = {}) {
  // A program that ends without reading all its input must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    return {};
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    int stdinFd = setup.inputFile.empty() ? in[0] : ::open(setup.inputFile.c_str(), O_RDONLY);
    ::dup2(stdinFd, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!setup.dir.empty() && ::chdir(setup.dir.c_str()) != 0) ::_exit(126);
    std::vector<std::string> args = argv, env = setup.env;
    std::vector<char*> a, e;
    for (auto& s : args) a.push_back(s.data());
    for (auto& s : env) e.push_back(s.data());
    a.push_back(nullptr);
    e.push_back(nullptr);
    ::execve(a[0], a.data(), env.empty() ? environ : e.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ProgramRun run;
  size_t written = 0;
  int inFd = in[1];
  if (setup.input.empty()) {
    ::close(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = out[0], errFd = err[0];
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0 && errno != EINTR) break;
    if (inFd >= 0 && fds[0].revents) {
      ssize_t n = ::write(inFd, setup.input.data() + written, setup.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == setup.input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
    for (auto [fd, text] : {std::pair{&outFd, &run.out}, std::pair{&errFd, &run.err}}) {
      int i = fd == &outFd ? 1 : 2;
      if (*fd < 0 || !fds[i].revents) continue;
      char buf[65536];
      ssize_t n = ::read(*fd, buf, sizeof buf);
      if (n > 0) {
        text->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(*fd);
        *fd = -1;
      }
    }
  }
  if (inFd >= 0) ::close(inFd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace testsupport
