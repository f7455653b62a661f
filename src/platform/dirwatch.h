#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace platform {

/// Watches folders (not their subfolders) for changes to their entries:
/// created, written, removed, renamed, attributes changed.
class DirWatcher {
 public:
  /// Why a wait ended.
  enum class Wake { Change, Timeout, Canceled };

  virtual ~DirWatcher() = default;
  /// Starts watching `dir`.
  [[nodiscard]] virtual base::Error add(const std::string& dir) = 0;
  /// Waits for the next change, until `deadline`, or until `ctx` is
  /// canceled, whichever comes first; a failure of the watcher itself is
  /// returned as an error.
  [[nodiscard]] virtual base::Result<Wake> wait(const base::Context& ctx,
                                                std::chrono::steady_clock::time_point deadline) = 0;
  /// Drops the notifications that are already waiting.
  virtual void drain() = 0;
};

/// A watcher over the kernel's file-system notifications.
[[nodiscard]] base::Result<std::unique_ptr<DirWatcher>> newDirWatcher();

}  // namespace platform
