#pragma once

// Every task kind a job file can name: one record per kind (its fields are
// the job file's keys) with the adapter that runs it over its domain module.
// The programs call registerBuiltinTasks() once before they load job files;
// the runtime itself knows no kind.

namespace tasks {

/// Registers every task kind of this build with the runtime's registry.
void registerBuiltinTasks();

}  // namespace tasks
