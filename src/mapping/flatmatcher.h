#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "mapping/map.h"
#include "mapping/output.h"
#include "parser/data.h"
#include "parser/source.h"

namespace mapping {

/// Reads flat input (delimited text by column position, or XML by element
/// name), recognises each record by its record name and hands its field
/// values to the items of that record's loop. One per input file.
class FlatMatcher {
 public:
  /// Translates `in` with the map into `out`; stops between records when
  /// `ctx` is canceled.
  [[nodiscard]] base::Error Run(const base::Context& ctx, Map& m, parser::Source& in, Output& out);

  /// Kept for symmetry with the EDI matcher; the flat matcher adds nothing.
  std::vector<std::string> Warnings;

 private:
  struct Row {
    std::vector<Item*> items;       // the loop's mapped items, loop start first
    std::vector<std::string> tags;  // their cleaned mapped names
  };
  [[nodiscard]] base::Error match(const parser::Segment& s, Output& out, bool byPosition);

  std::vector<Row> layout_;
};

}  // namespace mapping
