#pragma once

#include <string>

#include "base/error.h"
#include "validstd/metadata.h"
#include "validstd/standard.h"

namespace validstd {

/// Fills `md` with the positions of a transaction set, their paths and
/// counters, and the definitions of every segment it uses. On an error the
/// metadata keeps what was loaded so far.
[[nodiscard]] base::Error LoadTransSegments(Standard& standard, const std::string& release,
                                            const std::string& tsNum, Metadata& md);

/// Loads the elements, composites, codes and rules of one segment into `md`,
/// once per segment ID.
[[nodiscard]] base::Error LoadSegment(Standard& standard, const std::string& segmID, Metadata& md);

}  // namespace validstd
