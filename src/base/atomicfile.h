#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

/// A file that appears complete at its final path or not at all: data goes
/// to a hidden temporary file in the same folder, which `commit` flushes to
/// disk and renames over the target. Dropped without `commit`, the temporary
/// file is removed and the target is untouched.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  ~AtomicFile();

  /// Creates the temporary file beside `target`; the final file gets the
  /// permission bits `mode` (less the umask), like a file made by open(2).
  [[nodiscard]] Error open(std::string target, mode_t mode = 0666);
  [[nodiscard]] Error write(std::string_view data);
  /// Flushes, closes and renames the temporary file onto the target.
  [[nodiscard]] Error commit();
  /// Removes the temporary file; the target stays as it was.
  void discard();

  int fd() const { return fd_; }
  const std::string& tempPath() const { return temp_; }
  const std::string& target() const { return target_; }

 private:
  int fd_ = -1;
  std::string target_;
  std::string temp_;
};

/// Writes `data` to `path` through an AtomicFile.
[[nodiscard]] Error writeFileAtomic(const std::string& path, std::string_view data,
                                    mode_t mode = 0666);

}  // namespace base
