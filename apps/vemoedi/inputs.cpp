#include "inputs.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "cmdline.h"
#include "net/wait.h"

namespace vemoedi {
namespace {

// What a file operand is that no command reads, in a message.
const char* unreadableKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file or a pipe";
  return "a device, not a file or a pipe";
}

// A file in the temporary folder that has no name: it goes with its last
// descriptor, whatever ends the process.
base::Result<base::UniqueFd> unnamedTempFile() {
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  if (ec) dir = "/tmp";
  base::UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
  // File systems without unnamed files: a name removed at once.
  std::string pattern = dir + "/vemoedi.XXXXXX";
  fd.reset(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return base::fail(base::pathError("create", pattern, errno));
  ::unlink(pattern.c_str());
  return fd;
}

base::Error writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return base::errnoError(errno);
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

}  // namespace

std::optional<std::vector<Input>> checkInputs(std::string_view command,
                                              const std::vector<std::string>& files) {
  if (std::count(files.begin(), files.end(), "-") > 1) {
    usageError(command, "standard input (\"-\") can be read only once");
    return std::nullopt;
  }
  bool ok = true;
  std::vector<Input> inputs;
  for (const std::string& file : files) {
    if (file == "-") {
      inputs.push_back({file, true});
      continue;
    }
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
      printError(base::pathError("open", file, errno).text());
      ok = false;
    } else if (S_ISFIFO(st.st_mode)) {
      // Not opened here: a writer waiting for its reader would be let go.
      if (::access(file.c_str(), R_OK) != 0) {
        printError(base::pathError("open", file, errno).text());
        ok = false;
      }
      inputs.push_back({file, true});
    } else if (S_ISREG(st.st_mode)) {
      base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
      if (!fd) {
        printError(base::pathError("open", file, errno).text());
        ok = false;
      }
      inputs.push_back({file, false});
    } else {
      printError(file + ": is " + unreadableKind(st.st_mode));
      ok = false;
    }
  }
  if (!ok) return std::nullopt;
  return inputs;
}

base::Error StreamSource::open(const Input& input) {
  label_ = input.label();
  if (input.arg == "-") {
    fd_ = STDIN_FILENO;
    return {};
  }
  // Non-blocking, so that the open does not wait for a writer; the reads
  // wait for one, and for data, in a poll that a stop ends.
  own_.reset(::open(input.arg.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!own_) return base::pathError("open", input.arg, errno);
  fd_ = own_.get();
  return {};
}

base::Result<size_t> StreamSource::read(char* buf, size_t n) {
  for (;;) {
    if (base::Error e = net::waitFd(fd_, POLLIN, net::Deadline{ctx_})) return base::fail(e);
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR && errno != EAGAIN) {
      return base::fail(base::pathError("read", label_, errno));
    }
  }
}

base::Error copyStream(const base::Context& ctx, const Input& input, parser::FileSource& copy) {
  StreamSource in(ctx);
  if (base::Error e = in.open(input)) return e;
  auto fd = unnamedTempFile();
  if (!fd) return fd.error();
  std::vector<char> buf(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    auto n = in.read(buf.data(), buf.size());
    if (!n) return n.error();
    if (*n == 0) break;
    total += *n;
    if (total > kMaxStreamCopy) {
      return base::Error(
          input.label() +
          ": longer than 1 GiB, more than is copied from a stream; give it as a file");
    }
    if (base::Error e = writeAll(fd->get(), buf.data(), *n)) {
      return base::Error("write the copy of " + input.label() + ": " + e.text());
    }
  }
  if (::lseek(fd->get(), 0, SEEK_SET) != 0) return base::errnoError(errno);
  return copy.adopt(std::move(*fd), input.name());
}

}  // namespace vemoedi
