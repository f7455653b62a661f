#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "mapping/map.h"
#include "parser/source.h"

namespace mapping {

/// What a map made from a sample is for.
struct SampleOptions {
  /// "input" (X12 to flat) or "output" (flat to X12).
  std::string Direction = "input";
  /// "csv" or "xml".
  std::string FlatFormat = "csv";
  /// The folder of the standards databases (x12_<release>.jdb); empty: the
  /// running program's folder, where they ship.
  std::string StandardsDir;
};

/// A map made from a sample, and what was noticed while making it.
struct SampleMap {
  Map map;
  std::vector<std::string> Warnings;
};

/// Makes a starting map from an X12 sample. The sample's transaction sets
/// are followed through the structure their release's standards database
/// gives them: every segment position the sample uses becomes a segment
/// item, in standard order, named with its tag and title, with its element
/// and component items named from the element dictionary and mapped (names
/// made from the titles, unique within a record) where the sample has a
/// value. Each loop the sample enters is a record named from its first
/// segment; the envelope (ISA, GS, ST, SE, GE, IEA) travels as records of
/// its own, so that an output map can write it. Segments that one loop holds
/// with different qualifiers (NM1 85 and NM1 87) become items of their own
/// with the qualifier as constant. A segment that repeats within one pass of
/// its loop gets a record of its own. A segment the standard lacks is kept
/// as an unnamed item, with a warning. The map translates its own sample;
/// an output map (the same items with the sample's envelope values as
/// constants, generated dates, control numbers and counts, and the sample's
/// separators) turns that flat output back into the same X12. The sample is
/// read once, in bounded memory.
[[nodiscard]] base::Result<SampleMap> fromSample(const base::Context& ctx, parser::Source& sample,
                                                 const SampleOptions& options);

}  // namespace mapping
