#include "parser/source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/regularfile.h"

namespace parser {

// Only regular files: opening a FIFO would wait for a writer for good.
base::Error FileSource::open(const std::string& path) {
  auto fd = base::openRegular(path, base::Links::Follow);
  if (!fd) return fd.error();
  fd_ = std::move(*fd);
  path_ = path;
  return {};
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
