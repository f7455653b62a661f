#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "serv/task.h"

namespace serv {

/// Makes an empty record of one task kind.
using TaskFactory = std::function<std::unique_ptr<Task>()>;

/// Adds a task kind under its keyword, replacing an earlier one of the same
/// keyword; the programs register every kind before they load job files.
void registerTask(std::string_view keyword, TaskFactory factory);

/// An empty record of the kind `keyword` with its Name set, or null when no
/// kind of that keyword is registered.
std::unique_ptr<Task> newTask(std::string_view keyword);

/// The registered keywords in registration order.
std::vector<std::string> taskKinds();

/// Error for a task kind whose behaviour this build does not carry yet.
base::Error taskNotBuilt(std::string_view keyword);

}  // namespace serv
