#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/filelock.h"
#include "tscript/tscript.h"

namespace mapping {

class Map;

/// "controlnum-<map>.json" beside the map file (".tmap" dropped from the name).
std::string controlNumPath(const std::string& mapFile);

/// The control numbers saved for the map: all at 1 before the first save
/// (or for a map without a file), fields the file lacks at 1. A file that
/// cannot be read or is damaged is the error naming it: guessing would issue
/// an interchange number twice.
[[nodiscard]] base::Result<tscript::ControlNums> LoadControlNum(const Map& m);

/// The control numbers could not be saved (a failure beside the map, not of
/// the input being translated).
extern const base::Error ErrControlNumSave;

/// Saves the map's current control numbers when a control-number method ran
/// and the map has a file; a failure is ErrControlNumSave.
[[nodiscard]] base::Error SaveControlNum(const Map& m);

/// Waits for the lock of the map file's control numbers, held for one
/// translation: threads of this process and other processes that run the
/// same map wait for each other, so that no two interchanges get the same
/// numbers. A map without a file needs none (an empty lock).
[[nodiscard]] base::Result<base::FileLock> lockControlNum(const base::Context& ctx,
                                                          const std::string& mapFile);

}  // namespace mapping
