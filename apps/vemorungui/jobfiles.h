#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "serv/runtime.h"
#include "vemorungui/filestamp.h"

namespace gui {

/// The window's view of the job files on disk: which version of each file it
/// has read or written, so that a file changed by another program is read
/// again instead of being overwritten with the older copy the window holds.
class JobFiles {
 public:
  explicit JobFiles(serv::Runtime& rt) : rt_(rt) {}

  /// Loads every job file of the job folder into the runtime's cache, also
  /// those after one that fails to load; returns one "<job>: <error>" text
  /// per file that failed.
  std::vector<std::string> loadAll();

  /// Writes `job` to the job file of `name`, unless that file was changed on
  /// disk since this window last read or wrote it (or exists without having
  /// been read).
  [[nodiscard]] base::Error save(const std::string& name, serv::Job& job);

  /// Deletes the job file of `name` (the old file of a renamed job).
  [[nodiscard]] base::Error removeFile(const std::string& name);

  /// Forgets `name` after its job was removed.
  void forget(const std::string& name);

  /// What rescan found.
  struct Changes {
    std::vector<std::string> reloaded;  // jobs read again or added
    std::vector<std::string> failures;  // "<job>: <error>" of files that no longer load
  };

  /// Reads again every job file that changed on disk since it was last seen
  /// and loads job files that appeared; a file that fails is reported once
  /// per change and its job stays as it was.
  Changes rescan();

 private:
  using Stamp = FileStamp;
  struct Seen {
    Stamp loaded;  // the version the cached job was read from or written as
    Stamp seen;    // the version last looked at
    bool hasLoaded = false;
  };

  /// Loads `name` into the cache and remembers `stamp`; the load error otherwise.
  base::Error load(const std::string& name, const Stamp& stamp);

  serv::Runtime& rt_;
  std::map<std::string, Seen> files_;
};

}  // namespace gui
