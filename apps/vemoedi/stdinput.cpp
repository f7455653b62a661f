/*
 * Copies the standard input into a file in a temporary folder, so that code needing a path can
 * open it by name. forEachFile makes such a copy for a "-" operand and passes its path to the
 * callback; the folder is removed when that pass ends, so the callback must not keep the path for
 * later.
 */
#include "stdinput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/fd.h"

namespace vemoedi {

StdinFile::~StdinFile() {
  if (tempDir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(tempDir_, ec);
}

base::Error StdinFile::open() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vemoedi.XXXXXX").string();
  // mkdtemp writes the real name over the Xs in pattern. tempDir_ is set only after it succeeds,
  // and from then on the destructor removes the folder even when the copy fails.
  if (::mkdtemp(pattern.data()) == nullptr) return base::pathError("mkdtemp", pattern, errno);
  tempDir_ = pattern;
  path_ = tempDir_ + "/stdin";
  base::UniqueFd out(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out) return base::pathError("open", path_, errno);
  std::vector<char> buf(1 << 16);
  base::Error err;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = base::pathError("read", "standard input", errno);
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      // write may take fewer bytes than asked: if it takes 40,000 of 65,536, the next pass writes
      // the other 25,536 from there.
      ssize_t w = ::write(out.get(), buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        err = base::pathError("write", path_, errno);
        break;
      }
      done += w;
    }
    if (err) break;
  }
  if (int closeErr = out.close(); closeErr != 0 && !err) {
    err = base::pathError("close", path_, closeErr);
  }
  return err;
}

base::Error forEachFile(
    const base::Context& ctx, const std::vector<std::string>& files,
    const std::function<void(const std::string& path, const std::string& file)>& each) {
  for (const std::string& file : files) {
    if (ctx.cancelled()) break;
    StdinFile stdinCopy;
    if (file == "-") {
      if (base::Error err = stdinCopy.open()) return err;
    }
    each(file == "-" ? stdinCopy.path() : file, file);
  }
  return {};
}

}  // namespace vemoedi
