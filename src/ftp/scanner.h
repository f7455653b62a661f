#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ftp {

/// A cursor over the blank-separated fields of one listing line.
class Scanner {
 public:
  explicit Scanner(std::string_view line) : bytes_(line) {}

  /// The next field: blanks skipped, then the bytes up to the next blank,
  /// which is passed over too; empty at the end of the line.
  std::string_view Next();
  /// Up to `n` fields, fewer when the line ends first.
  std::vector<std::string_view> NextFields(std::size_t n);
  /// Everything after the position, unchanged.
  std::string_view Remaining() const { return bytes_.substr(position_); }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

}  // namespace ftp
