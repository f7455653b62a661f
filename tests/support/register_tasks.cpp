// Registers every task kind before any test runs, as the programs do at start.
#include "tasks/builtin.h"

namespace {
const bool registered = (tasks::registerBuiltinTasks(), true);
}  // namespace
