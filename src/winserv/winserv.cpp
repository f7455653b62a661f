/*
 * Turns stop signals into ordinary code by way of a pipe: the handler writes one byte, and a
 * detached thread blocked on the read end wakes to do the slower work. That thread also sends both
 * notices to systemd, so readiness goes out before the wait and stopping after it, ahead of the
 * exit callback. Terminal detection and log redirection stand apart from this path.
 */
#include "winserv/winserv.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/fd.h"
#include "base/proclog.h"

namespace winserv {

bool Interactive = true;

namespace {

// Read end, then write end; startService fills both before it installs the handlers, which write
// here.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

bool detectInteractive() {
  const char* invocation = std::getenv("INVOCATION_ID");
  if (invocation && *invocation) return false;
  return ::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO) || ::isatty(STDERR_FILENO);
}

base::Error RedirectLog(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return base::pathError("open", path, errno);
  base::redirectProcessLog(fd);
  return {};
}

void notifySystemd(std::string_view state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || !*path) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  size_t len = std::strlen(path);
  // A path that fills sun_path exactly is dropped too: with 108 bytes there, 107 is the longest
  // accepted.
  if (len >= sizeof(addr.sun_path)) return;
  std::memcpy(addr.sun_path, path, len);
  // The zero byte replaces the '@', so `len` still fits; the address length passed to sendto ends
  // at the name, because trailing zeros would count as part of an abstract name.
  if (path[0] == '@') addr.sun_path[0] = '\0';  // abstract socket
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return;
  ::sendto(fd.get(), state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len));
}

void startService(std::function<void()> onExit) {
  if (::pipe2(signalPipe, O_CLOEXEC) != 0) {
    base::plogf("service: cannot watch for stop requests: {}", std::strerror(errno));
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  // One byte ends the wait, so later signals do not call `onExit` again.
  std::thread([onExit = std::move(onExit)] {
    notifySystemd("READY=1");
    char byte;
    while (::read(signalPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    notifySystemd("STOPPING=1");
    if (onExit) onExit();
  }).detach();
}

}  // namespace winserv
