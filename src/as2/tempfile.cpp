/*
 * Makes nameless temporary files and counts what goes into them. write adds to the size as it
 * goes; a writer that uses the descriptor directly must be followed by refreshSize, or blob covers
 * too little.
 */
#include "as2/tempfile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace as2 {
namespace {

std::string defaultFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// O_TMPFILE makes a file without a name; where the file system cannot, a
// named file is removed at once, which leaves the same behind.
int openUnnamed(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These three codes mean the kernel or file system lacks O_TMPFILE; another failure, such as a
  // missing folder, goes back with errno intact for create to report.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string pattern = folder + "/.vemo-as2.XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

base::Result<TempFile> TempFile::create(const std::string& folder) {
  std::string where = folder.empty() ? defaultFolder() : folder;
  int fd = openUnnamed(where);
  if (fd < 0) return base::fail(base::pathError("create temporary file in", where, errno));
  TempFile t;
  t.fd_ = std::make_shared<base::UniqueFd>(fd);
  return t;
}

base::Error TempFile::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_->get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return base::Error(fmt::format("write temporary file: {}", base::errnoError(errno).text()));
    }
    // A write may take only part of the data: of 10 bytes it may take 4, and the loop then offers
    // the other 6.
    size_ += static_cast<std::uint64_t>(n);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

base::Error TempFile::refreshSize() {
  struct stat st {};
  if (::fstat(fd_->get(), &st) != 0) return base::errnoError(errno);
  size_ = static_cast<std::uint64_t>(st.st_size);
  return {};
}

}  // namespace as2
