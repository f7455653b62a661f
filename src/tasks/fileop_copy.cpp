#include "tasks/fileop_copy.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/atomicfile.h"
#include "base/regularfile.h"
#include "base/staging.h"

namespace tasks {
namespace {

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
// a file, so an existing `dst` is replaced by linking the file into the
// staging folder first and renaming it over `dst` from there.
base::Error publish(int fd, const std::string& dst) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, dst.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  if (errno != EEXIST) return base::pathError("link", dst, errno);
  auto temp = base::createStaged(dst, [&self](const std::string& path) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                            : errno;
  });
  if (!temp) return temp.error();
  if (::rename(temp->c_str(), dst.c_str()) != 0) {
    int err = errno;
    ::unlink(temp->c_str());
    return base::pathError("rename", dst, err);
  }
  return {};
}

// Copies through a named file in the staging folder, for file systems
// without unnamed files.
base::Error copyViaTempName(int in, const std::string& src, const std::string& dst) {
  base::AtomicFile out;
  if (base::Error e = out.open(dst, 0666, base::AtomicFile::Place::Staged)) return e;
  if (int err = copyBytes(in, out.fd())) {
    return isWriteError(err) ? base::pathError("write", dst, err)
                             : base::pathError("read", src, err);
  }
  return out.commit();
}

}  // namespace

base::Error copyFile(const std::string& src, const std::string& dst) {
  auto in = base::openRegular(src, base::Links::Refuse);
  if (!in) return in.error();
  struct stat st;
  if (::fstat(in->get(), &st) != 0) return base::pathError("stat", src, errno);
  if (sameFile(st, dst)) return sameFileError(src);

  base::UniqueFd out(::open(folderOf(dst).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!out) {
    int err = errno;
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL)
      return copyViaTempName(in->get(), src, dst);
    return base::pathError("open", dst, err);
  }
  if (int err = copyBytes(in->get(), out.get())) {
    return isWriteError(err) ? base::pathError("write", dst, err)
                             : base::pathError("read", src, err);
  }
  // On disk before it gets its name: after a crash the file is whole or absent.
  if (::fsync(out.get()) != 0) return base::pathError("sync", dst, errno);
  return publish(out.get(), dst);
}

base::Error moveFile(const std::string& src, const std::string& dst) {
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) return base::pathError("open", src, errno);
  // Only regular files move: a link would carry its target's content out of
  // the folder, a pipe or device would never end.
  if (!S_ISREG(st.st_mode)) return base::notRegularError(src);
  if (sameFile(st, dst)) return sameFileError(src);
  if (::rename(src.c_str(), dst.c_str()) == 0) return {};
  if (errno != EXDEV) {
    return base::Error(fmt::format("rename {} {}: {}", src, dst, base::errnoError(errno).text()));
  }
  if (base::Error e = copyFile(src, dst)) return e;
  if (::remove(src.c_str()) != 0) return base::pathError("remove", src, errno);
  return {};
}

}  // namespace tasks
