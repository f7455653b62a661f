#pragma once

#include <string>

#include "base/error.h"
#include "base/fd.h"

namespace base {

/// "open <path>: not a regular file".
Error notRegularError(const std::string& path);

/// Whether openRegular follows a symbolic link at the path.
enum class Links { Follow, Refuse };

/// Opens `path` for reading if it is a regular file, and fails with "open
/// <path>: not a regular file" if it is a folder, a pipe, a device, a socket
/// or (with Links::Refuse) a symbolic link. Opening never blocks, so a pipe
/// without a writer cannot hang the caller.
[[nodiscard]] Result<UniqueFd> openRegular(const std::string& path, Links links);

}  // namespace base
