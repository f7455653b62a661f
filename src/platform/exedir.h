#pragma once

// The folder of the running program, where the data files that ship with
// it (the standards databases) lie.

#include <string>

#include "base/error.h"

namespace platform {

/// The folder that holds the running program's executable file, found
/// through /proc/self/exe; data files that ship beside the program live there.
[[nodiscard]] base::Result<std::string> executableDir();

}  // namespace platform
