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
  /// Flushes the data written so far to disk; the file keeps its temporary name.
  [[nodiscard]] Error sync();
  /// Flushes, closes and renames the temporary file onto the target.
  [[nodiscard]] Error commit();
  /// Like commit, but never replaces a file: see placeUnderFreeName.
  [[nodiscard]] Result<std::string> commitUnderFreeName();
  /// Closes a file that `sync` flushed and gives it its name without ever
  /// replacing a file: when the target's name is taken, the file gets the
  /// first free one of the numbered names (see numberedName). Returns the
  /// path it got. The new name is on disk once its folder is flushed.
  [[nodiscard]] Result<std::string> placeUnderFreeName();
  /// Removes the temporary file; the target stays as it was.
  void discard();

  bool isOpen() const { return static_cast<bool>(fd_); }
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

/// The identity of a rename that failed because `from` and `target` lie on
/// different file systems (or mounts), where the caller copies instead.
extern const Error ErrCrossDevice;

/// Renames `from` to `target`, or to the first free numbered name of it
/// when `target` exists; never replaces a file. Returns the path it got; a
/// rename across file systems fails with an error that `is` ErrCrossDevice.
[[nodiscard]] Result<std::string> renameToFreeName(const std::string& from,
                                                   const std::string& target);

/// Flushes the entries of `folder` (names made, renamed or removed in it) to disk.
[[nodiscard]] Error syncFolder(const std::string& folder);

/// Writes `data` to `path` through an AtomicFile.
[[nodiscard]] Error writeFileAtomic(const std::string& path, std::string_view data,
                                    mode_t mode = 0666);

}  // namespace base
