/*
 * Serves two fixed tables about the envelope: the titles of its segments and elements, and the
 * scripts that fill single elements in an output map. Both are searched from front to back and
 * yield null or an empty view when nothing fits. The tables cover different tags: TA1 has titles
 * but no scripts, while ST and SE have scripts but no titles here.
 */
#include "mapping/internal/envelope.h"

#include <array>

namespace mapping::internal {
namespace {

// Titles stand in element order from index 0, so the title of position p is elements[p - 1];
// inserting or dropping one shifts the names of all that follow.
const std::array<EnvelopeSegment, 5> kEnvelope = {{
    {"ISA",
     "Interchange Control Header",
     {"Authorization Information Qualifier", "Authorization Information",
      "Security Information Qualifier", "Security Information", "Interchange ID Qualifier",
      "Interchange Sender ID", "Interchange ID Qualifier", "Interchange Receiver ID",
      "Interchange Date", "Interchange Time", "Interchange Control Standards Identifier",
      "Interchange Control Version Number", "Interchange Control Number",
      "Acknowledgment Requested", "Usage Indicator", "Component Element Separator"}},
    {"GS",
     "Functional Group Header",
     {"Functional Identifier Code", "Application Sender's Code", "Application Receiver's Code",
      "Date", "Time", "Group Control Number", "Responsible Agency Code",
      "Version / Release / Industry Identifier Code"}},
    {"GE",
     "Functional Group Trailer",
     {"Number of Transaction Sets Included", "Group Control Number"}},
    {"IEA",
     "Interchange Control Trailer",
     {"Number of Included Functional Groups", "Interchange Control Number"}},
    {"TA1",
     "Interchange Acknowledgment",
     {"Interchange Control Number", "Interchange Date", "Interchange Time",
      "Interchange Acknowledgment Code", "Interchange Note Code"}},
}};

// The position counts from 1. When generated is set, the output map starts from the constant "0"
// instead of the sample's value.
struct Script {
  std::string_view tag;
  int position;
  std::string_view script;
  bool generated;
};

// Header and trailer rows share a script where both must carry the same number: ISA 13 with IEA 2,
// GS 6 with GE 2, ST 2 with SE 2.
const Script kScripts[] = {
    {"ISA", 2, "{{ .FixedSpaceRight 10 .Input }}", false},
    {"ISA", 4, "{{ .FixedSpaceRight 10 .Input }}", false},
    {"ISA", 6, "Fixed_15", false},
    {"ISA", 8, "Fixed_15", false},
    {"ISA", 9, "ISA_Date", false},
    {"ISA", 10, "ISA_Time", false},
    {"ISA", 13, "ISA_Control_Number", true},
    {"GS", 4, "GS_Date", false},
    {"GS", 5, "GS_Time", false},
    {"GS", 6, "GS_Control_Number", true},
    {"ST", 2, "ST_Control_Number", true},
    {"SE", 1, "SE_Count", true},
    {"SE", 2, "ST_Control_Number", true},
    {"GE", 1, "GE_Count", true},
    {"GE", 2, "GS_Control_Number", true},
    {"IEA", 1, "IEA_Count", true},
    {"IEA", 2, "ISA_Control_Number", true},
};

const Script* scriptOf(std::string_view tag, int position) {
  for (const Script& s : kScripts) {
    if (s.tag == tag && s.position == position) return &s;
  }
  return nullptr;
}

}  // namespace

const EnvelopeSegment* envelopeSegment(std::string_view tag) {
  for (const EnvelopeSegment& segment : kEnvelope) {
    if (segment.tag == tag) return &segment;
  }
  return nullptr;
}

std::string_view envelopeScript(std::string_view tag, int position) {
  const Script* s = scriptOf(tag, position);
  return s ? s->script : std::string_view();
}

// An element without a row gives false, just as a date or fixed-width row does, so its sample
// value is kept as the constant.
bool isGeneratedEnvelopeValue(std::string_view tag, int position) {
  const Script* s = scriptOf(tag, position);
  return s && s->generated;
}

}  // namespace mapping::internal
