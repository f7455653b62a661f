#include "parser/source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/regularfile.h"

namespace parser {

base::Error FileSource::open(const std::string& path, base::Links links) {
  // Only regular files: opening a FIFO would wait for a writer for good.
  auto fd = base::openRegular(path, links);
  if (!fd) return fd.error();
  return adopt(std::move(*fd), path);
}

base::Error FileSource::adopt(base::UniqueFd fd, std::string name) {
  fd_.reset();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return base::pathError("stat", name, errno);
  if (!S_ISREG(st.st_mode)) return base::notRegularError(name);
  size_ = static_cast<std::uint64_t>(st.st_size);
  fd_ = std::move(fd);
  path_ = std::move(name);
  return {};
}

base::Error FileSource::openSame(const FileSource& other) {
  // Opened again through the descriptor's entry in /proc rather than
  // duplicated, so that the two have a position each; this also reaches a
  // file that has no name (any more).
  auto fd =
      base::openRegular("/proc/self/fd/" + std::to_string(other.fd_.get()), base::Links::Follow);
  if (!fd) return base::Error("open " + other.path_ + " again: " + fd.error().text());
  return adopt(std::move(*fd), other.path_);
}

base::Result<size_t> FileSource::read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_.get(), buf, n);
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
