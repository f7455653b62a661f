#include "platform/exedir.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace platform {

base::Result<std::string> executableDir() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::fail(base::pathError("readlink", "/proc/self/exe", ec.value()));
  return self.parent_path().string();
}

}  // namespace platform
