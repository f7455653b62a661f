#pragma once

#include <string>

#include "base/error.h"

namespace vemoedi {

/// The standard input as a regular file that the engine can open by name
/// and read more than once: a copy of it named "stdin" in a private
/// temporary folder, removed with this object. (The engine opens regular
/// files only, and no link such as /dev/stdin.)
class StdinFile {
 public:
  StdinFile() = default;
  ~StdinFile();
  StdinFile(const StdinFile&) = delete;
  StdinFile& operator=(const StdinFile&) = delete;

  /// Copies the standard input; a read or write error is the error.
  [[nodiscard]] base::Error open();
  /// The name to open.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string tempDir_;
};

}  // namespace vemoedi
