#pragma once

#include "base/error.h"
#include "mapping/map.h"

namespace mapping {

/// Refuses a map that a run could not use, naming the map file and the
/// item at fault with its line: a mapped item before the first loop start,
/// a field script that does not parse, a first item that is not a segment
/// (EDI output), a segment item without a tag pattern (EDI input), or a
/// flat format that cannot be read (flat input).
[[nodiscard]] base::Error checkRunnable(const Map& m);

/// Whether the map translates flat input to EDI output.
inline bool isEDIOutput(const Map& m) { return m.Direction == "output"; }

/// The flat field separator of the map: "tab" is a tab, otherwise the first
/// character of CSVSep, "," when it is empty.
std::string flatSeparator(const Map& m);

}  // namespace mapping
