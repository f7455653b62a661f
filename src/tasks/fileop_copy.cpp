#include "tasks/fileop_copy.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <utility>

#include "base/atomicfile.h"
#include "fsglob/path.h"

namespace tasks {
namespace {

/// Closes a descriptor when it goes out of scope.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

base::Error sameFileError(const std::string& src) {
  return base::Error("Source and destination are the same file: " + src);
}

bool sameFile(const struct stat& a, const std::string& other) {
  struct stat b;
  return ::stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class Copier { Range, Sendfile, ReadWrite };

// Copies all of `in` to `out`, preferring the kernel's in-place copy and
// stepping down when a file system does not offer it. Returns 0 or an errno.
int copyBytes(int in, int out) {
  Copier how = Copier::Range;
  bool copiedAny = false;
  char buf[256 * 1024];
  while (true) {
    ssize_t n;
    if (how == Copier::Range) {
      n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    } else if (how == Copier::Sendfile) {
      n = ::sendfile(out, in, nullptr, 1 << 30);
    } else {
      n = ::read(in, buf, sizeof buf);
      for (ssize_t done = 0; n > 0 && done < n;) {
        ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
        if (w < 0 && errno != EINTR) return errno;
        if (w > 0) done += w;
      }
    }
    if (n == 0) return 0;
    if (n > 0) {
      copiedAny = true;
      continue;
    }
    int err = errno;
    if (err == EINTR) continue;
    bool unsupported = err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
    if (!unsupported || copiedAny || how == Copier::ReadWrite) return err;
    how = how == Copier::Range ? Copier::Sendfile : Copier::ReadWrite;
  }
}

// The copy errors a full or restricted destination causes.
bool isWriteError(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG || err == EROFS;
}

// Gives the finished unnamed file `fd` the name `dst`. A link cannot replace
// a file, so an existing `dst` is replaced by linking to a hidden name first
// and renaming that over it.
base::Error publish(int fd, const std::string& dst) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, dst.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  if (errno != EEXIST) return base::pathError("link", dst, errno);
  std::random_device rd;
  std::string dir = folderOf(dst);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = fmt::format("{}/.{}.tmp{:08x}", dir, fsglob::Base(dst), rd());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return base::pathError("link", temp, errno);
    }
    if (::rename(temp.c_str(), dst.c_str()) != 0) {
      int err = errno;
      ::unlink(temp.c_str());
      return base::pathError("rename", dst, err);
    }
    return {};
  }
  return base::pathError("link", dst, EEXIST);
}

// Copies through a named hidden temporary file, for file systems without
// unnamed files.
base::Error copyViaTempName(int in, const std::string& src, const std::string& dst) {
  base::AtomicFile out;
  if (base::Error e = out.open(dst, 0666)) return e;
  if (int err = copyBytes(in, out.fd())) {
    return isWriteError(err) ? base::pathError("write", dst, err)
                             : base::pathError("read", src, err);
  }
  return out.commit();
}

}  // namespace

base::Error copyFile(const std::string& src, const std::string& dst) {
  FdGuard in{::open(src.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return base::pathError("open", src, errno);
  struct stat st;
  if (::fstat(in.fd, &st) != 0) return base::pathError("stat", src, errno);
  if (S_ISDIR(st.st_mode)) return base::pathError("read", src, EISDIR);
  if (sameFile(st, dst)) return sameFileError(src);

  FdGuard out{::open(folderOf(dst).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)};
  if (out.fd < 0) {
    int err = errno;
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL)
      return copyViaTempName(in.fd, src, dst);
    return base::pathError("open", dst, err);
  }
  if (int err = copyBytes(in.fd, out.fd)) {
    return isWriteError(err) ? base::pathError("write", dst, err)
                             : base::pathError("read", src, err);
  }
  // On disk before it gets its name: after a crash the file is whole or absent.
  if (::fsync(out.fd) != 0) return base::pathError("sync", dst, errno);
  return publish(out.fd, dst);
}

base::Error moveFile(const std::string& src, const std::string& dst) {
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) return base::pathError("open", src, errno);
  // Links and other non-regular entries are copied by content like Copy does.
  if (S_ISREG(st.st_mode)) {
    if (sameFile(st, dst)) return sameFileError(src);
    if (::rename(src.c_str(), dst.c_str()) == 0) return {};
    if (errno != EXDEV) {
      return base::Error(fmt::format("rename {} {}: {}", src, dst, base::errnoError(errno).text()));
    }
  }
  if (base::Error e = copyFile(src, dst)) return e;
  if (::remove(src.c_str()) != 0) return base::pathError("remove", src, errno);
  return {};
}

}  // namespace tasks
