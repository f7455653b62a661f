#pragma once

// tasks: every task kind a job file can name. One record per kind
// (<keyword>.h; its fields are the job file's keys) with the adapter that
// runs it over its domain module, and registerBuiltinTasks (this header),
// which the programs call once before they load job files. The runtime and
// the domain modules know nothing of it; it knows nothing of the programs,
// the console, the HTTP server or Qt.

namespace tasks {

/// Registers every task kind of this build with the runtime's registry.
void registerBuiltinTasks();

}  // namespace tasks
