#pragma once

#include <string>
#include <utility>

#include "base/error.h"

namespace base {

/// An open file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

/// "open <path>: not a regular file".
Error notRegularError(const std::string& path);

/// Whether openRegular follows a symbolic link at the path.
enum class Links { Follow, Refuse };

/// Opens `path` for reading if it is a regular file, and fails with "open
/// <path>: not a regular file" if it is a folder, a pipe, a device, a socket
/// or (with Links::Refuse) a symbolic link. Opening never blocks, so a pipe
/// without a writer cannot hang the caller.
[[nodiscard]] Result<UniqueFd> openRegular(const std::string& path, Links links);

}  // namespace base
