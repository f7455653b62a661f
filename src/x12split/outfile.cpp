/*
 * Builds output names and writes output files through a 64 KiB buffer into a staged temporary
 * file. `open` creates that file, `write` gathers bytes and flushes when the buffer would
 * overflow, and `Close` renames the result to its target. A non-empty `temp_` marks a staged file
 * that still has to be removed, and `discard` acts on it from the destructor, from reassignment,
 * from reopening and from a failed `Close`.
 */
#include "x12split/outfile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/staging.h"
#include "base/timefmt.h"
#include "fsglob/path.h"

namespace x12split {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

std::string mangleFile(std::string_view inputPath, std::string_view outDir, int number,
                       std::chrono::system_clock::time_point now) {
  auto slash = inputPath.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "" : inputPath.substr(0, slash);
  std::string_view name = fsglob::Base(inputPath);
  auto dot = name.rfind('.');
  // Without a dot, npos as the length keeps the whole name; "a.b.x12" gives "a.b" and ".x12".
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
  base::LocalTime t(now);
  std::string file =
      fmt::format("{}_{}{}-{}_split{}", number, base, t.date("-"), t.time12("-"), ext);
  return fsglob::Join(outDir.empty() ? dir : outDir, file);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      buf_(std::move(other.buf_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The file held so far goes first, or its staged temporary would stay behind once `temp_` is
    // overwritten.
    discard();
    fd_ = std::move(other.fd_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    buf_ = std::move(other.buf_);
  }
  return *this;
}

OutputFile::~OutputFile() { discard(); }

base::Error OutputFile::open(std::string target) {
  discard();
  base::UniqueFd fd;
  auto temp = base::createStaged(target, [&fd](const std::string& path) {
    // O_EXCL refuses a name that already exists instead of writing into that file; the callback
    // answers 0 or the errno.
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    return fd ? 0 : errno;
  });
  if (!temp) return temp.error();
  fd_ = std::move(fd);
  temp_ = std::move(*temp);
  target_ = std::move(target);
  buf_.clear();
  buf_.reserve(kBufferSize);
  return {};
}

base::Error OutputFile::flush() {
  std::string_view data = buf_;
  while (!data.empty()) {
    ssize_t n = ::write(fd_.get(), data.data(), data.size());
    if (n < 0) {
      // A signal came before any byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return base::pathError("write", target_, errno);
    }
    // A write may take fewer bytes than asked; the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  buf_.clear();
  return {};
}

base::Error OutputFile::write(std::string_view data) { return write({data}); }

base::Error OutputFile::write(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  // With 65,000 bytes held and 1,000 to add, 66,000 would pass 65,536, so the 65,000 are written
  // first and the buffer need not grow.
  if (buf_.size() + size > kBufferSize) {
    if (base::Error e = flush()) return e;
  }
  for (std::string_view p : pieces) buf_.append(p);
  // Reached when the buffer is exactly full or when one call brought more than a whole buffer.
  if (buf_.size() >= kBufferSize) return flush();
  return {};
}

base::Error OutputFile::Close() {
  if (!fd_) return base::Error("x12split: close of a file that is not open");
  if (base::Error e = flush()) {
    discard();
    return e;
  }
  // No fsync: the input stays in place, so an output lost to a power cut is
  // made again by splitting anew; syncing every small file would cost more
  // than the split itself.
  if (int err = fd_.close(); err != 0) {
    discard();
    return base::pathError("close", target_, err);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    // Saved at once, because the unlink in `discard` may overwrite errno.
    int err = errno;
    discard();
    return base::pathError("rename", target_, err);
  }
  // The staged name is gone after the rename; clearing it keeps the destructor from unlinking
  // anything.
  temp_.clear();
  return {};
}

void OutputFile::discard() {
  fd_.reset();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

base::Result<OutputFile> newOutputFile(std::string_view inputPath, std::string_view outDir,
                                       int number) {
  OutputFile out;
  auto now = std::chrono::system_clock::now();
  if (base::Error e = out.open(mangleFile(inputPath, outDir, number, now))) return base::fail(e);
  return out;
}

base::Error writeSegment(OutputFile& out, std::string_view text, char terminator,
                         std::string_view crlf) {
  return out.write({text, std::string_view(&terminator, 1), crlf});
}

}  // namespace x12split
