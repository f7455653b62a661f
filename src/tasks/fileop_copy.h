#pragma once

#include <string>

#include "base/error.h"

namespace tasks {

/// Copies the content of the regular file `src` to `dst`, replacing an
/// existing file. The copy is written under no name (or in the staging
/// folder) on the destination's file system and put in place only once
/// complete and on disk, so that no reader ever sees part of it. Fails,
/// changing nothing, when `src` is a link or a special file or `dst` is `src`
/// itself.
[[nodiscard]] base::Error copyFile(const std::string& src, const std::string& dst);

/// Moves the regular file `src` to `dst`, replacing an existing file: a
/// rename within one file system, else a copy as copyFile after which the
/// source is removed. Fails, changing nothing, when `src` is a link or a
/// special file or `dst` is `src` itself.
[[nodiscard]] base::Error moveFile(const std::string& src, const std::string& dst);

}  // namespace tasks
