#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fd.h"

namespace parser {

/// A byte stream the readers pull from.
class Source {
 public:
  virtual ~Source() = default;
  /// Reads up to `n` bytes into `buf`; 0 means end of input.
  [[nodiscard]] virtual base::Result<size_t> read(char* buf, size_t n) = 0;
};

/// A file opened for reading, closed when the source goes.
class FileSource : public Source {
 public:
  /// Opens `path`; an error names the path.
  [[nodiscard]] base::Error open(const std::string& path);
  [[nodiscard]] base::Result<size_t> read(char* buf, size_t n) override;

 private:
  base::UniqueFd fd_;
  std::string path_;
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
