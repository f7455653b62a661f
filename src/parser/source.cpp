#include "parser/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace parser {

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

base::Error FileSource::open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  // Only regular files: opening a FIFO would wait for a writer for good.
  // Non-blocking only for the open itself.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return base::pathError("open", path, errno);
  struct stat st;
  int err = ::fstat(fd_, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
  if (err == 0 && ::fcntl(fd_, F_SETFL, O_RDONLY) != 0) err = errno;
  if (err != 0) {
    ::close(fd_);
    fd_ = -1;
    return err == EINVAL ? base::Error("open " + path + ": not a regular file")
                         : base::pathError("open", path, err);
  }
  path_ = path;
  return {};
}

base::Result<size_t> FileSource::read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return base::fail(base::pathError("read", path_, errno));
  }
}

base::Result<size_t> StringSource::read(char* buf, size_t n) {
  size_t take = std::min(n, text_.size());
  if (take > 0) std::memcpy(buf, text_.data(), take);
  text_.remove_prefix(take);
  return take;
}

}  // namespace parser
