/*
 * Ties a map to its file by a stamp of the version last read or written. Opening and saving both
 * end by taking that stamp; a save to the document's own path first compares it with the disk,
 * while changedOnDisk compares without renewing it.
 */
#include "vemorungui/mapdocument.h"

#include <fmt/format.h>

namespace gui {

base::Result<MapDocument> MapDocument::open(const std::string& path) {
  // The error names the file and the line of the record at fault.
  auto m = mapping::LoadFile(path);
  if (!m) return base::fail(m.error());
  if (base::Error e = m->CheckUniqueIDs()) return base::fail(fmt::format("{}: {}", path, e.text()));
  MapDocument doc(std::move(*m));
  doc.path_ = path;
  doc.stampFile();
  return doc;
}

base::Error MapDocument::save(const std::string& path) {
  if (path == path_ && changedOnDiskSince(stamp_)) {
    return base::Error(fmt::format("{} was changed on disk by another program", path));
  }
  if (base::Error e = map_.SaveFile(path)) return e;
  // Reached only after a successful write, so a failed save keeps the path, the modified flag and
  // the stamp.
  path_ = path;
  modified_ = false;
  stampFile();
  return {};
}

bool MapDocument::changedOnDisk() {
  if (path_.empty()) return false;
  FileStamp now;
  // A missing file counts as an empty stamp, so its removal is reported once like any other
  // change.
  if (!FileStamp::of(path_, now)) now = FileStamp{};
  if (now == stamp_ || now == reported_) return false;
  reported_ = now;
  return true;
}

bool MapDocument::changedOnDiskSince(const FileStamp& stamp) const {
  FileStamp now;
  // A file removed meanwhile is written again.
  if (!FileStamp::of(path_, now)) return false;
  return !(now == stamp);
}

void MapDocument::stampFile() {
  if (!FileStamp::of(path_, stamp_)) stamp_ = FileStamp{};
  reported_ = stamp_;
}

}  // namespace gui
