#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"
#include "jsondb/jsondb.h"

namespace x12db {

/// Records written per table name.
using TableCounts = std::map<std::string, int>;

/// Writes one release of the neutral standards format as standards records:
/// "TR" transaction sets, "SE" positions, "EL" segment elements, "SU"
/// composite components, "SY" syntax rules and "DE" codes, every key
/// beginning with the release code and "_".
[[nodiscard]] base::Result<TableCounts> writeRelease(const nlohmann::json& release,
                                                     jsondb::RWDatabase& db);

}  // namespace x12db
