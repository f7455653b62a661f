#include "tasks/fileop_copy.h"

#include <fmt/format.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomicfile.h"
#include "base/regularfile.h"
#include "base/staging.h"

namespace tasks {
namespace {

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

}  // namespace

base::Error FileTransfer::stage(const std::string& src, const std::string& dst, bool removeSource) {
  auto in = base::openRegular(src, base::Links::Refuse);
  if (!in) return in.error();
  struct stat st;
  if (::fstat(in->get(), &st) != 0) return base::pathError("stat", src, errno);
  if (sameFile(st, dst)) return sameFileError(src);

  base::AtomicFile out;
  if (base::Error e = batch_.open(out, dst)) return e;
  if (int err = copyBytes(in->get(), out.fd())) {
    return isWriteError(err) ? base::pathError("write", dst, err)
                             : base::pathError("read", src, err);
  }
  base::OutputBatch::Unit unit;
  unit.add(std::move(out));
  if (removeSource) {
    unit.then(
        [src] {
          if (::remove(src.c_str()) != 0) return base::pathError("remove", src, errno);
          return base::Error();
        },
        {base::parentFolder(src)});
  }
  return batch_.submit(std::move(unit));
}

base::Error FileTransfer::copy(const std::string& src, const std::string& dst) {
  return stage(src, dst, false);
}

base::Error FileTransfer::move(const std::string& src, const std::string& dst) {
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) return base::pathError("open", src, errno);
  // Only regular files move: a link would carry its target's content out of
  // the folder, a pipe or device would never end.
  if (!S_ISREG(st.st_mode)) return base::notRegularError(src);
  if (sameFile(st, dst)) return sameFileError(src);
  struct stat folder;
  if (::stat(base::parentFolder(dst).c_str(), &folder) != 0) {
    return base::Error(fmt::format("rename {} {}: {}", src, dst, base::errnoError(errno).text()));
  }
  // Onto another file system (or another mount of this one) the copy goes
  // first, the source after it.
  if (folder.st_dev != st.st_dev) return stage(src, dst, true);
  auto moved = base::renameToFreeName(src, dst);
  if (!moved && moved.error().is(base::ErrCrossDevice)) return stage(src, dst, true);
  if (!moved) return moved.error();
  if (*moved != dst && batch_.onNameTaken) batch_.onNameTaken(dst, *moved);
  // Both folders changed; they are flushed with the next commit.
  batch_.touched(base::parentFolder(dst));
  batch_.touched(base::parentFolder(src));
  return {};
}

}  // namespace tasks
