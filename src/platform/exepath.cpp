/*
 * Resolves the kernel's link to the running program and cuts off the file name.
 */
#include "platform/exepath.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

namespace platform {

base::Result<std::string> executableDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) return base::fail(base::pathError("readlink", "/proc/self/exe", errno));
  // readlink cuts a long path silently, so a full buffer may hold only part of it.
  if (static_cast<size_t>(n) >= sizeof buf) {
    return base::fail(base::pathError("readlink", "/proc/self/exe", ENAMETOOLONG));
  }
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  // For "/app" the slash is at 0 and the cut would leave an empty string.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace platform
