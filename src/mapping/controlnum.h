#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "tscript/tscript.h"

namespace mapping {

class Map;

/// "controlnum-<map>.json" beside the map file (".tmap" dropped from the name).
std::string ControlNumPath(const std::string& mapFile);

/// The control numbers saved for the map; fields the file lacks stay at 1.
/// A map that was neither loaded from nor saved to a file has none.
[[nodiscard]] base::Result<tscript::ControlNums> LoadControlNum(const Map& m);

/// The control numbers could not be saved (a failure beside the map, not of
/// the input being translated).
extern const base::Error ErrControlNumSave;

/// Saves the map's current control numbers when a control-number method ran
/// and the map has a file; a failure is ErrControlNumSave.
[[nodiscard]] base::Error SaveControlNum(const Map& m);

/// Holds the control numbers of one map file for one translation: threads
/// of this process and other processes that run the same map wait for each
/// other, so that no two interchanges get the same numbers.
class ControlNumLock {
 public:
  ControlNumLock() = default;
  ControlNumLock(const ControlNumLock&) = delete;
  ControlNumLock& operator=(const ControlNumLock&) = delete;
  ~ControlNumLock();

  /// Waits for the lock of the map file's numbers; fails when `ctx` is
  /// cancelled first or the lock file cannot be opened.
  [[nodiscard]] base::Error acquire(const base::Context& ctx, const std::string& mapFile);
  void release();

 private:
  std::string key_;
  int fd_ = -1;
};

}  // namespace mapping
