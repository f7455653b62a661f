#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/cancelsignal.h"
#include "base/fd.h"

extern char** environ;

namespace platform {
namespace {

using Fd = base::UniqueFd;

[[noreturn]] void throwErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

/// posix_spawn attributes and file actions, freed on every way out.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;

  SpawnSetup(const Command& cmd, int outFd) {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    // A group of its own, so that a stop can kill the program and everything
    // it started at once; a clean signal state whatever this process blocks
    // or ignores.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    // The child changes folder itself; this process's folder stays as it is.
    if (!cmd.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, cmd.dir.c_str());
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

/// Reads a child's output and waits for its end or for a cancellation.
class Supervisor {
 public:
  Supervisor(pid_t pid, int outFd, std::size_t limit)
      : pid_(pid),
        out_(outFd),
        limit_(limit),
        pidFd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;
  // Only an unexpected failure leaves the child running here.
  ~Supervisor() {
    if (!reaped_) killGroup();
  }

  ProcessResult run(const base::Context& ctx) {
    base::CancelSignal cancel(ctx);
    while (true) {
      pollfd fds[3] = {
          {cancel.fd(), POLLIN, 0}, {out_.get(), POLLIN, 0}, {pidFd_.get(), POLLIN, 0}};
      // Without a pid descriptor (old kernels) the exit is noticed by polling.
      int timeoutMs = pidFd_.get() < 0 ? 50 : -1;
      if (::poll(fds, 3, timeoutMs) < 0) {
        if (errno == EINTR) continue;
        throwErrno("poll");
      }
      if (fds[0].revents) return finish(killGroup());
      if (fds[1].revents && readSome() == Read::End) out_.reset();
      if (fds[2].revents || pidFd_.get() < 0) {
        int status;
        pid_t r = ::waitpid(pid_, &status, pidFd_.get() < 0 ? WNOHANG : 0);
        if (r == pid_) {
          reaped_ = true;
          drainOutput();
          return finish(status);
        }
        if (r < 0 && errno == ECHILD) {
          // Someone else reaped it (SIGCHLD ignored process-wide): the end
          // is known, its status is not.
          reaped_ = true;
          drainOutput();
          return {-1, std::move(output_)};
        }
      }
    }
  }

 private:
  enum class Read { Data, Again, End };

  Read readSome() {
    char buf[65536];
    ssize_t n = ::read(out_.get(), buf, sizeof buf);
    if (n < 0) return errno == EINTR ? Read::Data : errno == EAGAIN ? Read::Again : Read::End;
    if (n == 0) return Read::End;
    std::size_t keep = std::min(static_cast<std::size_t>(n), limit_ - output_.size());
    output_.append(buf, keep);
    return Read::Data;
  }

  // The program has ended: take what it left in the pipe, but do not wait
  // for programs it started that still hold the pipe open.
  void drainOutput() {
    if (out_.get() < 0) return;
    ::fcntl(out_.get(), F_SETFL, O_NONBLOCK);
    while (readSome() == Read::Data) {
    }
    out_.reset();
  }

  int killGroup() {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }

  ProcessResult finish(int status) { return {exitCodeOf(status), std::move(output_)}; }

  pid_t pid_;
  Fd out_;
  std::size_t limit_;
  Fd pidFd_;
  std::string output_;
  bool reaped_ = false;
};

}  // namespace

base::Result<ProcessResult> runProcess(const base::Context& ctx, const Command& cmd) {
  if (ctx.canceled()) return base::fail(ctx.err());
  auto path = lookPath(cmd.program, cmd.dir);
  if (!path) return base::fail(path.error());

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throwErrno("pipe2");
  Fd readEnd(pipeFds[0]);
  Fd writeEnd(pipeFds[1]);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid;
  int err;
  {
    SpawnSetup setup(cmd, writeEnd.get());
    err = ::posix_spawn(&pid, path->c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  }
  if (err != 0) {
    if (!cmd.dir.empty() && err == ENOENT && ::access(cmd.dir.c_str(), F_OK) != 0) {
      return base::fail(base::pathError("chdir", cmd.dir, err));
    }
    return base::fail(base::pathError("exec", *path, err));
  }
  writeEnd.reset();  // the end of output comes when the child's copies close
  Supervisor supervisor(pid, readEnd.release(), cmd.outputLimit);
  return supervisor.run(ctx);
}

}  // namespace platform
