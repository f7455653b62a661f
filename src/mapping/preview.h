#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "mapping/map.h"
#include "parser/source.h"

namespace mapping {

/// The start of a translation, as an editor shows it while a map is made.
struct PreviewResult {
  /// The flat records (EDI input) or the X12 segments (EDI output) written.
  std::string Output;
  std::vector<std::string> Warnings;
  /// Flat records written (EDI input) or read (EDI output).
  size_t Records = 0;
  /// True when the input ended before the preview had its records.
  bool Complete = false;
  /// The error that ended the translation early, as a run would report it.
  base::Error Err;
};

/// Translates `in` with the map as a run does, but stops reading once
/// `maxRecords` flat records have been written (EDI input) or read (EDI
/// output), so that the start of a large file shows at once. The map's
/// control numbers are used but not advanced: a preview saves nothing.
[[nodiscard]] PreviewResult preview(const base::Context& ctx, Map& m, parser::Source& in,
                                    size_t maxRecords);

}  // namespace mapping
