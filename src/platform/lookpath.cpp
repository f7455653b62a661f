/*
 * Finds the file to start for a program name and words the error for a non-zero exit code.
 * lookPath() tries the given folder first, then the PATH folders from left to right, and returns
 * the first hit as an absolute path.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "base/quote.h"
#include "platform/process.h"

namespace platform {
namespace {

bool isExecutableFile(const std::string& path) {
  // Folders carry execute bits too, hence the regular-file test. AT_EACCESS checks with the
  // effective user and group, as exec does, not the real ones.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::string inFolder(std::string_view folder, const std::string& name) {
  // An empty folder means the current one, for `dir` as well as for an empty PATH entry: in
  // "/bin::/usr/bin" the second entry gives "./name".
  std::string path(folder.empty() ? "." : folder);
  path += '/';
  path += name;
  return path;
}

// The child changes into its own folder before it starts, so a relative
// result would be looked up from the wrong place.
std::string absolute(const std::string& path) {
  std::error_code ignored;
  auto abs = std::filesystem::absolute(path, ignored);
  return abs.empty() ? path : abs.lexically_normal().string();
}

}  // namespace

base::Result<std::string> lookPath(const std::string& program, const std::string& dir) {
  if (program.find('/') != std::string::npos) return program;
  if (!program.empty()) {
    if (std::string here = inFolder(dir, program); isExecutableFile(here)) return absolute(here);
    const char* env = std::getenv("PATH");
    std::string_view path = env ? env : "";
    while (!path.empty()) {
      size_t colon = path.find(':');
      std::string_view folder = path.substr(0, colon);
      // After the last folder there is no colon left; the empty rest ends the loop.
      path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
      if (std::string candidate = inFolder(folder, program); isExecutableFile(candidate)) {
        return absolute(candidate);
      }
    }
  }
  return base::fail(
      fmt::format("exec: {}: executable file not found in $PATH", base::quoted(program)));
}

base::Error exitError(int exitCode) {
  if (exitCode == 0) return {};
  return base::Error(fmt::format("exit status {}", exitCode));
}

}  // namespace platform
