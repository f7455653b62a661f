#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "validstd/records.h"

namespace x12db {

/// Turns the loop tree of one transaction set ("structure" of the neutral
/// standards format) into its positions in order, numbered from 1 in
/// `Offset`. Top-level segments have level 0; a loop nested n deep has its
/// segments at level n, its first segment marked `LoopStart` and carrying the
/// loop's requirement and repeat. `segments` (the segment table of the same
/// release) gives each position its title.
[[nodiscard]] base::Result<std::vector<validstd::Segment>> flattenStructure(
    const nlohmann::json& structure, const std::string& release, const std::string& tsNum,
    const nlohmann::json& segments);

}  // namespace x12db
