#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"

namespace as2 {

/// Reads the file at `path` as one JSON value.
[[nodiscard]] base::Result<nlohmann::ordered_json> loadJson(const std::string& path);

/// Writes `value` as JSON indented by four blanks per level, followed by a
/// line feed. The file is replaced whole (written beside, then renamed), so
/// a crash leaves the old file rather than an empty or partial one.
[[nodiscard]] base::Error saveJson(const std::string& path, const nlohmann::ordered_json& value);

}  // namespace as2
