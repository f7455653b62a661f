#pragma once

#include <string>

#include "base/error.h"

namespace platform {

/// The folder that holds the running program's executable file.
[[nodiscard]] base::Result<std::string> executableDir();

}  // namespace platform
