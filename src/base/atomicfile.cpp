#include "base/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/staging.h"

namespace base {
namespace {

// Reads the umask without changing it: umask(2) can only read it by setting
// it, which would race with other threads creating files.
mode_t currentUmask() {
  static const mode_t mask = [] {
    mode_t m = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, f)) {
        unsigned value;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          m = static_cast<mode_t>(value);
          break;
        }
      }
      std::fclose(f);
    }
    return m;
  }();
  return mask;
}

std::pair<std::string, std::string> splitDir(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::move(other.fd_)), target_(std::move(other.target_)), temp_(std::move(other.temp_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::move(other.fd_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

Error AtomicFile::open(std::string target, mode_t mode, Place place) {
  discard();
  UniqueFd fd;
  std::string temp;
  if (place == Place::Staged) {
    auto staged = createStaged(target, [&fd](const std::string& path) {
      fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      return fd ? 0 : errno;
    });
    if (!staged) return staged.error();
    temp = std::move(*staged);
  } else {
    auto [dir, base] = splitDir(target);
    temp = dir + "." + base + ".tmpXXXXXX";
    fd.reset(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return pathError("open", target, errno);
  }
  // The temporary file starts as 0600; give it the bits a plain create would.
  ::fchmod(fd.get(), mode & ~currentUmask());
  fd_ = std::move(fd);
  target_ = std::move(target);
  temp_ = std::move(temp);
  return {};
}

Error AtomicFile::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("write", target_, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Error AtomicFile::commit() {
  if (!fd_) return Error("commit of a file that is not open");
  if (::fsync(fd_.get()) != 0) {
    int err = errno;
    discard();
    return pathError("sync", target_, err);
  }
  fd_.reset();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    return pathError("rename", target_, err);
  }
  temp_.clear();
  return {};
}

Result<std::string> AtomicFile::commitUnderFreeName() {
  if (!fd_) return fail(Error("commit of a file that is not open"));
  if (::fsync(fd_.get()) != 0) {
    int err = errno;
    discard();
    return fail(pathError("sync", target_, err));
  }
  fd_.reset();
  auto placed = renameToFreeName(temp_, target_);
  if (!placed) {
    discard();
    return placed;
  }
  temp_.clear();
  return placed;
}

void AtomicFile::discard() {
  fd_.reset();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    // A staged file that was given up must not leave its staging folder
    // behind: callers that are not tasks never tidy. Fails harmlessly while
    // other files are staged there.
    if (isStaged(temp_)) ::rmdir(std::string(temp_, 0, temp_.rfind('/')).c_str());
    temp_.clear();
  }
}

std::string numberedName(std::string_view path, int n) {
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A dot that starts the name (".profile") is no extension.
  if (dot == std::string_view::npos || dot <= nameStart) dot = path.size();
  std::string out(path.substr(0, dot));
  out += '.';
  out += std::to_string(n);
  out += path.substr(dot);
  return out;
}

Result<std::string> renameToFreeName(const std::string& from, const std::string& target) {
  // Far more than any folder holds of one name; ends the search on a
  // folder where every rename fails with EEXIST for another reason.
  constexpr int kMaxNumber = 100000;
  for (int n = 0; n <= kMaxNumber; ++n) {
    std::string name = n == 0 ? target : numberedName(target, n);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      return name;
    }
    if (errno != EEXIST) return fail(pathError("rename", name, errno));
  }
  return fail(pathError("rename", target, EEXIST));
}

Error writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  AtomicFile f;
  if (Error e = f.open(path, mode)) return e;
  if (Error e = f.write(data)) return e;
  return f.commit();
}

}  // namespace base
