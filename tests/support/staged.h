#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/staging.h"

namespace testsupport {

/// Creates an empty staged file at `path`, as a writer of base::createStaged does.
inline int createEmpty(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

/// Stages a file for `target` in a child process that then ends without
/// finishing it, as a process killed in the middle of a write leaves it.
/// Returns the staged path, empty when the child could not make it.
inline std::string stagedByEndedProcess(const std::string& target) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return "";
  pid_t child = ::fork();
  if (child == 0) {
    auto path = base::createStaged(target, createEmpty);
    std::string text = path ? *path : "";
    (void)!::write(pipefd[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string path;
  char buf[512];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) {
    path.append(buf, static_cast<size_t>(n));
  }
  ::close(pipefd[0]);
  ::waitpid(child, nullptr, 0);
  return path;
}

}  // namespace testsupport
