#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace valid {

/// The folder that holds controlnum.json: the engine's application-data
/// folder, or empty (the working folder) when it cannot be created.
const std::string& CtrlDir();

/// Hands out the next control number for "ISA", "GS" or "ST" from
/// `dir`/controlnum.json and stores the counter increased by one; any other
/// name gives 1. Threads of this process and other processes sharing the
/// folder never receive the same number: a lock that cannot be taken is the
/// error. A damaged file starts the counters again at 1, a file that cannot
/// be written leaves the numbers unremembered.
[[nodiscard]] base::Result<std::int64_t> nextCtrlNum(const std::string& dir, std::string_view name);

}  // namespace valid
