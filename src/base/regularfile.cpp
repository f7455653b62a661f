#include "base/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace base {

Error notRegularError(const std::string& path) {
  return Error("open " + path + ": not a regular file");
}

Result<UniqueFd> openRegular(const std::string& path, Links links) {
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) {
    if (errno == ELOOP && links == Links::Refuse) return fail(notRegularError(path));
    return fail(pathError("open", path, errno));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(pathError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(notRegularError(path));
  // Reads of a regular file never block anyway; later users expect the
  // plain blocking mode.
  ::fcntl(fd.get(), F_SETFL, O_RDONLY);
  return fd;
}

}  // namespace base
