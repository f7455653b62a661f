#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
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

/// Calls `each` for the FILE arguments in order, with the path to open and
/// the argument as given, "-" standing for a copy of the standard input,
/// until the context is cancelled. The error is the copy's, when the
/// standard input cannot be read.
[[nodiscard]] base::Error forEachFile(
    const base::Context& ctx, const std::vector<std::string>& files,
    const std::function<void(const std::string& path, const std::string& file)>& each);

}  // namespace vemoedi
