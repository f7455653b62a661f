/*
 * Formats each log line in full first, then writes it to one shared descriptor under a mutex that
 * also guards switching the descriptor.
 */
#include "base/proclog.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>

#include "base/timefmt.h"

namespace base {
namespace {
std::mutex logMutex;
int logFd = STDERR_FILENO;
}  // namespace

void plog(std::string_view message) {
  std::string line = processLogStamp(std::chrono::system_clock::now());
  line += ' ';
  line += message;
  line += '\n';
  std::lock_guard lock(logMutex);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    // A write may take only part of the line, so p and left advance until nothing remains.
    ssize_t n = ::write(logFd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void redirectProcessLog(int fd) {
  std::lock_guard lock(logMutex);
  logFd = fd;
}

}  // namespace base
