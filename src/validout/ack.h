#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "valid/validation.h"

namespace valid {

/// The value of the first substitution for `transaction` whose segment is
/// the segment ID `fields[0]` and whose element number is `element`;
/// otherwise `fields[index]` (empty past the last field).
std::string Subst(const std::vector<Sub99x>& subs, const SegmentData& fields, size_t index,
                  int transaction, int element);

/// Writes the 997 or 999 acknowledgment of the current file of `v`; writes
/// nothing when the file had an envelope error. Fails when the control
/// numbers cannot be had (the acknowledgment must then not be kept).
[[nodiscard]] base::Error Output99X(std::ostream& out, Validation& v, int transaction);

/// Writes one TA1 interchange per input interchange of the current file of
/// `v`; fails as Output99X does.
[[nodiscard]] base::Error outputTa1Interchanges(std::ostream& out, Validation& v);

/// One acknowledgment segment: `fields` joined with the run's element
/// separator, its segment terminator, and CR LF when `crlf` is on.
void WriteOut(const std::vector<std::string>& fields, const RunRecord& run, bool crlf,
              std::string& buffer);

}  // namespace valid
