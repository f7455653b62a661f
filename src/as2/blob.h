#pragma once

// The bytes that the AS2 readers look at: a file or a string read at
// offsets, so that a large body is never held in memory.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/fd.h"

namespace as2 {

/// A run of bytes of an open file or of a string, read at offsets. Slices
/// share the file or string, which stays alive as long as a slice does.
class Blob {
 public:
  Blob() = default;
  /// The first `size` bytes of the open file `fd`.
  static Blob fromFile(std::shared_ptr<const base::UniqueFd> fd, std::uint64_t size);
  /// The file at `path`, opened for reading (a regular file only).
  [[nodiscard]] static base::Result<Blob> open(const std::string& path);
  static Blob fromString(std::string data);

  std::uint64_t size() const { return len_; }
  bool empty() const { return len_ == 0; }

  /// The bytes from `offset` on, at most `length` of them.
  Blob slice(std::uint64_t offset, std::uint64_t length = UINT64_MAX) const;

  /// Reads up to `n` bytes at `offset` into `buf`; 0 at the end.
  [[nodiscard]] base::Result<std::size_t> readAt(std::uint64_t offset, char* buf,
                                                 std::size_t n) const;
  /// All the bytes, for small blobs; fails when there are more than `limit`.
  [[nodiscard]] base::Result<std::string> str(std::size_t limit) const;

  /// The file descriptor behind a file blob (-1 for a string) and where the
  /// blob starts in it, for copies that stay in the kernel.
  int fd() const { return file_ ? file_->get() : -1; }
  std::uint64_t fileOffset() const { return off_; }

 private:
  std::shared_ptr<const base::UniqueFd> file_;
  std::shared_ptr<const std::string> mem_;
  std::uint64_t off_ = 0;
  std::uint64_t len_ = 0;
};

/// Bytes that follow one another: a message made of header texts and file
/// ranges, read as one stream without being copied together.
using Pieces = std::vector<Blob>;

/// Hands `pieces` to `sink` block by block, in order; stops at the sink's
/// error, a failed read, or the cancellation of `ctx` (ctx.err()).
[[nodiscard]] base::Error readPieces(const base::Context& ctx, const Pieces& pieces,
                                     const std::function<base::Error(std::string_view)>& sink);

/// Copies `blob` to the end of the open file `fd`, in the kernel where it can.
[[nodiscard]] base::Error copyTo(const Blob& blob, int fd);

/// The total size of `pieces`.
std::uint64_t totalSize(const Pieces& pieces);

}  // namespace as2
