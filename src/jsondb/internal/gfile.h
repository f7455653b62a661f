#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fd.h"

namespace jsondb::internal {

/// One open data file and its running end position (`cpos`): the offset just
/// past the last record read or written.
class GFile {
 public:
  enum class Mode { ReadOnly, ReadAppend, Truncate };

  GFile() = default;

  /// Opens `path`; the two writing modes create a missing file with `perm`.
  [[nodiscard]] static base::Result<GFile> open(const std::string& path, Mode mode,
                                                mode_t perm = 0644);

  /// Reads exactly `size` bytes at `pos`; a shorter read is an error.
  [[nodiscard]] base::Result<std::string> readAt(uint32_t pos, uint32_t size) const;

  /// Reads up to `size` bytes at `pos` into `out` and returns how many were
  /// read: fewer only where the file ends.
  [[nodiscard]] base::Result<size_t> readInto(uint64_t pos, char* out, size_t size) const;

  /// Appends whole records at the end of the file and advances `cpos`. On
  /// failure the file is cut back to its old end, so no partial record stays.
  [[nodiscard]] base::Error append(std::string_view records);

  /// Forces the written data to disk.
  [[nodiscard]] base::Error sync() const;

  /// Closes the file; a closed GFile is no active file.
  [[nodiscard]] base::Error close();

  /// True until `close`.
  bool isOpen() const { return static_cast<bool>(fd_); }
  /// The descriptor, for scanning and fstat.
  int fd() const { return fd_.get(); }
  /// The path the file was opened under, for error texts.
  const std::string& path() const { return path_; }
  /// The running end position.
  uint32_t cpos() const { return cpos_; }
  /// Sets the end position found by the open scan.
  void setCpos(uint32_t cpos) { cpos_ = cpos; }

 private:
  base::UniqueFd fd_;
  std::string path_;
  uint32_t cpos_ = 0;
};

/// The error of a value of `size` bytes at `pos` of which only `got` bytes lie
/// in the file.
base::Error shortValueError(uint32_t size, size_t got, uint32_t pos);

}  // namespace jsondb::internal
