#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fd.h"
#include "base/regularfile.h"

namespace parser {

/// A byte stream the readers pull from.
class Source {
 public:
  virtual ~Source() = default;
  /// Reads up to `n` bytes into `buf`; 0 means end of input.
  [[nodiscard]] virtual base::Result<size_t> read(char* buf, size_t n) = 0;
};

/// A regular file opened for reading, closed when the source goes.
class FileSource : public Source {
 public:
  /// Opens `path` if it is a regular file (with Links::Refuse, not through
  /// a link); an error names the path.
  [[nodiscard]] base::Error open(const std::string& path, base::Links links = base::Links::Follow);
  /// Takes the open regular file `fd`, named `name` in errors.
  [[nodiscard]] base::Error adopt(base::UniqueFd fd, std::string name);
  /// Opens the file `other` reads once more, from its start, with a
  /// position of its own.
  [[nodiscard]] base::Error openSame(const FileSource& other);
  [[nodiscard]] base::Result<size_t> read(char* buf, size_t n) override;
  /// The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  /// The name given when it was opened.
  const std::string& name() const { return path_; }

 private:
  base::UniqueFd fd_;
  std::string path_;
  std::uint64_t size_ = 0;
};

/// Bytes held in memory (not copied: the text must outlive the source).
class StringSource : public Source {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  [[nodiscard]] base::Result<size_t> read(char* buf, size_t n) override;

 private:
  std::string_view text_;
};

}  // namespace parser
