/*
 * Wraps the system calls on one data file and turns their failures into errors that name the path.
 * Reads use explicit offsets and leave the end position alone; only a completed append moves it,
 * so a caller can work out where a record will land before writing it. A newly opened file starts
 * with position zero, so one with contents needs setCpos before the first append.
 */
#include "jsondb/internal/gfile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "jsondb/internal/record.h"

namespace jsondb::internal {

base::Result<GFile> GFile::open(const std::string& path, Mode mode, mode_t perm) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::ReadOnly:
      flags |= O_RDONLY;
      break;
    case Mode::ReadAppend:
      flags |= O_RDWR | O_APPEND | O_CREAT;
      break;
    case Mode::Truncate:
      flags |= O_RDWR | O_APPEND | O_CREAT | O_TRUNC;
      break;
  }
  base::UniqueFd fd;
  do {
    fd.reset(::open(path.c_str(), flags, perm));
  } while (!fd && errno == EINTR);
  if (!fd) return base::fail(base::pathError("open", path, errno));
  GFile f;
  f.fd_ = std::move(fd);
  f.path_ = path;
  return f;
}

base::Result<std::string> GFile::readAt(uint32_t pos, uint32_t size) const {
  std::string value(size, '\0');
  auto got = readInto(pos, value.data(), size);
  if (!got) return base::fail(got.error());
  if (*got != size) return base::fail(shortValueError(size, *got, pos));
  return value;
}

base::Result<size_t> GFile::readInto(uint64_t pos, char* out, size_t size) const {
  size_t got = 0;
  while (got < size) {
    // pread may return less than asked before the file ends, so the loop goes on from `got` until
    // a read gives zero.
    ssize_t n = ::pread(fd_.get(), out + got, size - got, static_cast<off_t>(pos + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(base::pathError("read", path_, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

base::Error GFile::append(std::string_view records) {
  // Checked before any byte is written, so a refusal leaves the file unchanged and cpos_ fits 32
  // bits.
  if (cpos_ + records.size() > kMaxFileSize) {
    return base::Error(fmt::format("jsondb: {}: file would grow past 4 GiB", path_));
  }
  size_t done = 0;
  while (done < records.size()) {
    ssize_t n = ::write(fd_.get(), records.data() + done, records.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      base::Error err = base::pathError("write", path_, errno);
      // Drop what part of the records reached the file; a failure here
      // leaves a torn record that the next open's scan cuts off, and the
      // write error is the one to report.
      if (done > 0) {
        // cpos_ has not moved yet, so it is still the old end.
        [[maybe_unused]] int torn = ::ftruncate(fd_.get(), cpos_);
      }
      return err;
    }
    done += static_cast<size_t>(n);
  }
  cpos_ += static_cast<uint32_t>(done);
  return {};
}

base::Error GFile::sync() const {
  if (::fdatasync(fd_.get()) != 0) return base::pathError("sync", path_, errno);
  return {};
}

base::Error GFile::close() {
  // On Linux the descriptor is already released when close reports EINTR, so that counts as closed
  // and is not retried.
  int err = fd_.close();
  if (err != 0 && err != EINTR) return base::pathError("close", path_, err);
  return {};
}

base::Error shortValueError(uint32_t size, size_t got, uint32_t pos) {
  return base::Error(fmt::format("jsondb: expected {} bytes got {}, pos {}", size, got, pos));
}

}  // namespace jsondb::internal
