#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "parser/source.h"

namespace parser {

/// A read buffer over a Source that hands out delimited pieces as views, so
/// the readers stream in constant memory and copy only what they keep.
class BufReader {
 public:
  static constexpr size_t kDefaultSize = size_t{64} * 1024;

  explicit BufReader(Source& src, size_t size = kDefaultSize);

  /// The next `n` bytes (n <= the buffer size) without consuming them; fewer
  /// only at the end of input.
  [[nodiscard]] base::Result<std::string_view> peek(size_t n);

  /// Consumes `prefix` when the unread input starts with it (a byte-order
  /// mark, say); otherwise consumes nothing.
  [[nodiscard]] base::Error skipPrefix(std::string_view prefix);

  /// Consumes bytes up to and including the next `delim`, or up to the end of
  /// input when no `delim` follows; empty at the end of input. The view lives
  /// until the next call. A piece longer than `limit` bytes fails with
  /// `tooLong`.
  [[nodiscard]] base::Result<std::string_view> readSlice(char delim, size_t limit,
                                                         const base::Error& tooLong);

  /// readSlice for the common case of a whole piece in the buffer, inline so
  /// that the caller keeps the view in registers: false, consuming nothing,
  /// when the piece is not whole in the buffer or longer than `limit`.
  [[nodiscard]] bool takeSlice(char delim, size_t limit, std::string_view& piece) {
    const char* from = buf_.get() + begin_;
    auto* hit = static_cast<const char*>(std::memchr(from, delim, end_ - begin_));
    if (!hit) return false;
    size_t len = static_cast<size_t>(hit - from) + 1;
    if (len > limit) return false;
    begin_ += len;
    piece = std::string_view(from, len);
    return true;
  }

 private:
  /// Moves the unread bytes to the front and reads more; false at end of input.
  [[nodiscard]] base::Result<bool> fill();

  Source& src_;
  std::unique_ptr<char[]> buf_;
  size_t size_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  // Holds a piece that outgrew the buffer.
  std::string long_;
};

}  // namespace parser
