#pragma once

#include <string>

#include "base/error.h"
#include "mapping/map.h"
#include "vemorungui/filestamp.h"

namespace gui {

/// A map open in the map editor: the map, the file it lives in, whether it
/// has changes not yet saved, and which version of the file it was read
/// from or written as, so that a file another program changed is reported
/// instead of overwritten.
class MapDocument {
 public:
  /// A new map that has no file yet.
  MapDocument() = default;
  explicit MapDocument(mapping::Map map) : map_(std::move(map)) {}

  /// Reads the map file at `path`; the error names the file and the line at fault.
  [[nodiscard]] static base::Result<MapDocument> open(const std::string& path);

  mapping::Map& map() { return map_; }
  const mapping::Map& map() const { return map_; }
  /// The file the map was read from or last saved to; empty for a new map.
  const std::string& path() const { return path_; }

  bool modified() const { return modified_; }
  void setModified() { modified_ = true; }

  /// Writes the map in its canonical form to `path`, whole or not at all.
  /// Refuses to overwrite the document's own file when another program
  /// changed it since it was read or written.
  [[nodiscard]] base::Error save(const std::string& path);

  /// Whether another program changed or removed the document's file since
  /// it was read or written; true once per change, so that it is reported once.
  bool changedOnDisk();

 private:
  /// Remembers the version of the file now on disk as the document's own.
  void stampFile();
  /// Whether the file on disk is another version than `stamp`.
  bool changedOnDiskSince(const FileStamp& stamp) const;

  mapping::Map map_;
  std::string path_;
  FileStamp stamp_;
  /// The version last reported as changed.
  FileStamp reported_;
  bool modified_ = false;
};

}  // namespace gui
