#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "as2/blob.h"
#include "base/error.h"
#include "base/fd.h"

namespace as2 {

/// An unnamed file in a folder, gone when the last blob of it is dropped or
/// the process ends, even by kill -9: the room for bodies that are decoded,
/// decrypted or decompressed on their way to the inbox or the partner.
class TempFile {
 public:
  /// A new empty file in `folder` (the system's temporary folder when empty).
  [[nodiscard]] static base::Result<TempFile> create(const std::string& folder);

  /// Appends `data`.
  [[nodiscard]] base::Error write(std::string_view data);
  /// The descriptor, for writers that append to it themselves; refreshSize
  /// takes note of what they wrote.
  int fd() const { return fd_->get(); }
  [[nodiscard]] base::Error refreshSize();
  std::uint64_t size() const { return size_; }
  /// What was written so far.
  Blob blob() const { return Blob::fromFile(fd_, size_); }

 private:
  std::shared_ptr<base::UniqueFd> fd_;
  std::uint64_t size_ = 0;
};

}  // namespace as2
