/*
 * Keeps one process-wide list, guarded by a mutex, that maps the keyword of a task kind to the
 * factory for its empty records; registration fills it, and newTask searches it when a job file is
 * decoded.
 */
#include "serv/registry.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

namespace serv {
namespace {

struct Kind {
  std::string keyword;
  TaskFactory factory;
};

struct Registry {
  std::mutex mu;
  std::vector<Kind> kinds;
};

Registry& registry() {
  // Built on first use, so a registration during static initialization finds it ready.
  static Registry r;
  return r;
}

}  // namespace

void registerTask(std::string_view keyword, TaskFactory factory) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  for (Kind& kind : r.kinds) {
    if (kind.keyword == keyword) {
      kind.factory = std::move(factory);
      return;
    }
  }
  r.kinds.push_back({std::string(keyword), std::move(factory)});
}

std::unique_ptr<Task> newTask(std::string_view keyword) {
  // Copied out and called after the lock is released, so a factory may itself use the registry.
  TaskFactory factory;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    for (const Kind& kind : r.kinds) {
      if (kind.keyword == keyword) factory = kind.factory;
    }
  }
  if (!factory) return nullptr;
  auto task = factory();
  // A task not derived from TaskRecord is returned without a name being set.
  if (auto* record = dynamic_cast<TaskRecord*>(task.get())) record->Name = std::string(keyword);
  return task;
}

std::vector<std::string> taskKinds() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  std::vector<std::string> keywords;
  for (const Kind& kind : r.kinds) keywords.push_back(kind.keyword);
  return keywords;
}

base::Error taskNotBuilt(std::string_view keyword) {
  return base::Error(fmt::format("task kind {} is not available in this build", keyword));
}

}  // namespace serv
