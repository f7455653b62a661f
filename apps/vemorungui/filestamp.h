#pragma once

#include <string>

namespace gui {

/// What identifies one version of a file on disk: inode, size and change
/// time. A file another program wrote has a stamp other than the one this
/// program read or wrote.
struct FileStamp {
  long long inode = 0, size = 0, mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;

  /// The stamp of the file at `path`; false when it cannot be looked at.
  static bool of(const std::string& path, FileStamp& out);
};

}  // namespace gui
