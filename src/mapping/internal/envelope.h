#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mapping::internal {

/// An envelope segment (ISA, GS, GE, IEA, TA1): its title and the titles of
/// its elements. The standards databases hold transaction sets only.
struct EnvelopeSegment {
  std::string_view tag;
  std::string_view title;
  std::vector<std::string_view> elements;
};

/// The envelope segment with that tag, or null.
const EnvelopeSegment* envelopeSegment(std::string_view tag);

/// The field script an EDI output map gives an envelope element (dates,
/// times, control numbers, counts, fixed widths), or empty.
std::string_view envelopeScript(std::string_view tag, int position);

/// Whether an envelope element holds a control number or a count, which an
/// EDI output map generates rather than repeats from its sample.
bool isGeneratedEnvelopeValue(std::string_view tag, int position);

}  // namespace mapping::internal
