#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/context.h"
#include "base/error.h"
#include "platform/dirwatch.h"
#include "tasks/fileop.h"

namespace tasks {

/// Makes the folder watcher a watch task uses.
using WatcherFactory = std::function<base::Result<std::unique_ptr<platform::DirWatcher>>()>;

/// How long a watch task waits for a change before it looks at the folder anyway.
inline constexpr std::chrono::seconds kWatchTick{120};

/// The watch action: no error at once when matching files are there; else
/// sleeps until `op.Dir` changes or `tick` passes and returns the presence
/// check's result then; serv::Canceled as soon as `ctx` is canceled.
[[nodiscard]] base::Error watchFiles(const base::Context& ctx, FileOp& op, serv::Job& job,
                                     const WatcherFactory& newWatcher,
                                     std::chrono::steady_clock::duration tick);

}  // namespace tasks
