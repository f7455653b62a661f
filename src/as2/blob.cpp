/*
 * Serves runs of bytes from an open file or from a string through one interface: a blob is a
 * shared backing with an offset and a length, and slicing only changes those two numbers. readAt
 * is where the bytes of either backing are read; str, readPieces and the buffered half of copyTo
 * loop over it, since one read may return less than was asked. They take zero bytes before the
 * recorded size as a failure, so that a file that shrank after its blob was made is reported and
 * not passed on short.
 */
#include "as2/blob.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/regularfile.h"

namespace as2 {

Blob Blob::fromFile(std::shared_ptr<const base::UniqueFd> fd, std::uint64_t size) {
  Blob b;
  b.file_ = std::move(fd);
  b.len_ = size;
  return b;
}

base::Result<Blob> Blob::open(const std::string& path) {
  auto fd = base::openRegular(path, base::Links::Follow);
  if (!fd) return base::fail(fd.error());
  struct stat st {};
  // The size is fixed here: bytes appended to the file later are outside the blob.
  if (::fstat(fd->get(), &st) != 0) return base::fail(base::pathError("stat", path, errno));
  return fromFile(std::make_shared<const base::UniqueFd>(std::move(*fd)),
                  static_cast<std::uint64_t>(st.st_size));
}

Blob Blob::fromString(std::string data) {
  Blob b;
  // Taken before the move below, which leaves `data` unspecified.
  b.len_ = data.size();
  b.mem_ = std::make_shared<const std::string>(std::move(data));
  return b;
}

Blob Blob::slice(std::uint64_t offset, std::uint64_t length) const {
  Blob b = *this;
  // Clamped first, so that `len_ - offset` cannot wrap. Offsets add up over nested slices: of a
  // blob at 100 with 50 bytes, slice(20, 100) is 30 bytes at 120, and slice(60) is empty at 150.
  offset = std::min(offset, len_);
  b.off_ = off_ + offset;
  b.len_ = std::min(length, len_ - offset);
  return b;
}

base::Result<std::size_t> Blob::readAt(std::uint64_t offset, char* buf, std::size_t n) const {
  if (offset >= len_) return std::size_t{0};
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, len_ - offset));
  if (mem_) {
    std::memcpy(buf, mem_->data() + off_ + offset, n);
    return n;
  }
  if (!file_) return std::size_t{0};
  while (true) {
    // The position is explicit, so slices that share the descriptor do not move each other's
    // place.
    ssize_t got = ::pread(file_->get(), buf, n, static_cast<off_t>(off_ + offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::fail(fmt::format("read: {}", std::strerror(errno)));
    return static_cast<std::size_t>(got);
  }
}

base::Result<std::string> Blob::str(std::size_t limit) const {
  if (len_ > limit) return base::fail(fmt::format("as2: part larger than {} bytes", limit));
  std::string out(static_cast<std::size_t>(len_), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = readAt(done, out.data() + done, out.size() - done);
    if (!n) return base::fail(n.error());
    if (*n == 0) return base::fail("as2: file shorter than expected");
    done += *n;
  }
  return out;
}

base::Error readPieces(const base::Context& ctx, const Pieces& pieces,
                       const std::function<base::Error(std::string_view)>& sink) {
  std::string buf(std::size_t{256} * 1024, '\0');
  for (const Blob& piece : pieces) {
    for (std::uint64_t off = 0; off < piece.size();) {
      if (ctx.canceled()) return ctx.err();
      auto n = piece.readAt(off, buf.data(), buf.size());
      if (!n) return n.error();
      if (*n == 0) return base::Error("read: file shorter than expected");
      // The view points into a buffer that the next read overwrites; a sink that needs the bytes
      // later must copy them.
      if (auto e = sink(std::string_view(buf.data(), *n))) return e;
      off += *n;
    }
  }
  return {};
}

base::Error copyTo(const Blob& blob, int fd) {
  std::uint64_t done = 0;
  if (blob.fd() >= 0) {
    while (done < blob.size()) {
      // Passing `from` leaves the source's own position alone, while the null for the target
      // writes at its current position and advances it. The writes below therefore carry on
      // exactly where the kernel copy stopped, with `done` counting both.
      loff_t from = static_cast<loff_t>(blob.fileOffset() + done);
      ssize_t n = ::copy_file_range(blob.fd(), &from, fd, nullptr, blob.size() - done, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // not between these files: copied through a buffer below
      done += static_cast<std::uint64_t>(n);
    }
  }
  std::string buf(std::size_t{256} * 1024, '\0');
  while (done < blob.size()) {
    auto n = blob.readAt(done, buf.data(), buf.size());
    if (!n) return n.error();
    if (*n == 0) return base::Error("read: file shorter than expected");
    for (std::size_t w = 0; w < *n;) {
      ssize_t put = ::write(fd, buf.data() + w, *n - w);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return base::errnoError(errno);
      w += static_cast<std::size_t>(put);
    }
    done += *n;
  }
  return {};
}

std::uint64_t totalSize(const Pieces& pieces) {
  std::uint64_t n = 0;
  for (const Blob& b : pieces) n += b.size();
  return n;
}

}  // namespace as2
