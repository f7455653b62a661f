#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fd.h"

namespace base {

/// A file that appears complete at its final path or not at all: data goes
/// to a temporary file on the target's file system, which `commit` flushes to
/// disk and renames over the target. Dropped without `commit`, the temporary
/// file is removed and the target is untouched.
class AtomicFile {
 public:
  /// Where the temporary file lies: a hidden name beside the target, or the
  /// staging folder (base/staging.h) for outputs into folders that tasks read.
  enum class Place { Beside, Staged };

  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  ~AtomicFile();

  /// Creates the temporary file for `target`; the final file gets the
  /// permission bits `mode` (less the umask), like a file made by open(2).
  [[nodiscard]] Error open(std::string target, mode_t mode = 0666, Place place = Place::Beside);
  [[nodiscard]] Error write(std::string_view data);
  /// Flushes, closes and renames the temporary file onto the target.
  [[nodiscard]] Error commit();
  /// Like commit, but never replaces a file: when the target's name is
  /// taken, the file gets the first free one of the numbered names (see
  /// numberedName); returns the path it got.
  [[nodiscard]] Result<std::string> commitUnderFreeName();
  /// Removes the temporary file; the target stays as it was.
  void discard();

  int fd() const { return fd_.get(); }
  const std::string& tempPath() const { return temp_; }
  const std::string& target() const { return target_; }

 private:
  UniqueFd fd_;
  std::string target_;
  std::string temp_;
};

/// `path` with ".<n>" before the extension of its file name: "in/order.edi"
/// gives "in/order.1.edi" for 1, "in/notes" gives "in/notes.1".
std::string numberedName(std::string_view path, int n);

/// Renames `from` to `target`, or to the first free numbered name of it
/// when `target` exists; never replaces a file. Returns the path it got.
[[nodiscard]] Result<std::string> renameToFreeName(const std::string& from,
                                                   const std::string& target);

/// Writes `data` to `path` through an AtomicFile.
[[nodiscard]] Error writeFileAtomic(const std::string& path, std::string_view data,
                                    mode_t mode = 0666);

}  // namespace base
