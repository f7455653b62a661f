// The element checks: mandatory elements, lengths, types, code lists and syntax rules.
#include <fmt/format.h>

#include "valid/runner.h"

namespace valid {
namespace {

// A definition whose ID begins with C is treated as a composite, made of subelements; one with an
// empty ID counts as simple.
bool isComposite(const validstd::Element& e) { return !e.ElemID.empty() && e.ElemID[0] == 'C'; }

std::string joinPositions(const std::vector<int>& positions) {
  return fmt::format("{}", fmt::join(positions, " or "));
}

}  // namespace

std::string FileValidator::MakeElemName() const {
  // elemIndex_ counts from 0 and the names from 01: segment N1 with index 1 gives N102.
  return fmt::format("{}{:02}", segmId_, elemIndex_ + 1);
}

const validstd::Element* FileValidator::GetElement() {
  // A failed look-up becomes a general finding here, so callers need only test for null and not
  // report again.
  auto e = state_.meta.defs->GetElement(segmId_, elemIndex_);
  if (!e) {
    ReportError(CodeGeneral, e.error().text());
    return nullptr;
  }
  return *e;
}

const validstd::Element* FileValidator::GetSubelement(const std::string& compositeID) {
  auto e = state_.meta.defs->GetSubelement(compositeID, subelemIndex_);
  if (!e) {
    ReportError(CodeGeneral, e.error().text());
    return nullptr;
  }
  return *e;
}

// True when the definitions needed are there: the element's, and for a composite also the
// subelement's; `sub` stays null for a simple element. On false, the look-up that failed has
// already been reported.
bool FileValidator::currentDefinition(const validstd::Element*& elem,
                                      const validstd::Element*& sub) {
  sub = nullptr;
  elem = GetElement();
  if (elem == nullptr) return false;
  if (!isComposite(*elem)) return true;
  sub = GetSubelement(elem->ElemID);
  return sub != nullptr;
}

// Checks the current value against the plan's slot for its position. Without a plan, a slot or a
// component at this index, it falls back to look-ups that report what is missing, and no value
// check runs.
void FileValidator::WorkWithElement(const SegmentPlan* segment) {
  const ElementSlot* slot = segment != nullptr && size_t(elemIndex_) < segment->slots.size()
                                ? &segment->slots[size_t(elemIndex_)]
                                : nullptr;
  bool known = slot != nullptr &&
               (!slot->composite ||
                (slot->components != nullptr && size_t(subelemIndex_) < slot->components->size()));
  if (!known) {
    // The length, type and code checks each report the missing definition.
    for (int check = 0; check < 3; ++check) {
      const validstd::Element* elem;
      const validstd::Element* sub;
      // Called for its findings alone; the result is not needed.
      currentDefinition(elem, sub);
    }
    return;
  }
  // An empty value breaks no length, type or code rule; whether it may be empty is left to
  // ValidateMandatoryElem.
  if (value_.empty()) return;
  if (!slot->composite) {
    ValidateLength(*slot->def, nullptr);
    ValidateType(*slot);
    ValidateDefinitions(nullptr, slot->codes);
    return;
  }
  // `known` has already vouched for this index. A component is checked for length and codes but
  // not for type.
  const validstd::Element& sub = (*slot->components)[size_t(subelemIndex_)];
  ValidateLength(*slot->def, &sub);
  ValidateDefinitions(&sub, slot->componentCodes[size_t(subelemIndex_)]);
}

// Both bounds are inclusive, and length is counted in bytes, so a two-byte UTF-8 letter counts as
// 2. With limits 2 and 3, "A" is too short and "ABCD" too long. Only the findings on simple
// elements carry the value.
void FileValidator::ValidateLength(const validstd::Element& elem, const validstd::Element* sub) {
  int len = int(value_.size());
  int pos = elemIndex_ + 1;
  if (sub != nullptr) {
    if (len < sub->MinSize) {
      ReportError(CodeLength,
                  fmt::format("Element {} subelement {} is shorter than allowed minimal length "
                              "of {}.",
                              pos, subelemIndex_ + 1, sub->MinSize));
    } else if (len > sub->MaxSize) {
      ReportError(CodeLength, fmt::format("Element {} subelement {} exceeded allowed length of {}.",
                                          pos, subelemIndex_ + 1, sub->MaxSize));
    }
    return;
  }
  if (len < elem.MinSize) {
    ReportError(
        CodeLength,
        fmt::format("Element {} is shorter than allowed minimal length of {}.", pos, elem.MinSize),
        std::string(value_));
  } else if (len > elem.MaxSize) {
    ReportError(CodeLength,
                fmt::format("Element {} exceeded allowed length of {}.", pos, elem.MaxSize),
                std::string(value_));
  }
}

void FileValidator::ValidateType(const ElementSlot& slot) {
  switch (slot.kind) {
    case ValueKind::Date8:
      ValidateDate("D8", value_, {});
      break;
    case ValueKind::Date6:
      ValidateDate("D6", value_, {});
      break;
    case ValueKind::Time:
      ValidateTime(value_, {});
      break;
    case ValueKind::Other:
      break;
  }
}

void FileValidator::ValidateDefinitions(const validstd::Element* sub, const CodeSet* codes) {
  // A null code set means the definition puts no limit on the value.
  if (codes == nullptr || codes->contains(value_)) return;
  std::string msg = sub != nullptr
                        ? fmt::format("Element {} subelement {} this value is not allowed.",
                                      elemIndex_ + 1, subelemIndex_ + 1)
                        : fmt::format("Element {} this value is not allowed.", elemIndex_ + 1);
  // Code lists run to hundreds of entries: copy one only for a kept finding.
  std::vector<std::string> expected;
  if (wouldRecord(CodeValue)) expected = validstd::Codes(codes->definitions());
  ReportError(CodeValue, std::move(msg), std::string(value_), std::move(expected));
}

// A segment without a plan is reported by the first check; the second passes over it silently, so
// it yields one finding, not two.
void FileValidator::PostProcessSegment(const SegmentPlan* segment) {
  ValidateMandatoryElem(segment);
  ValidateSyntaxRules(segment);
}

void FileValidator::ValidateMandatoryElem(const SegmentPlan* segment) {
  if (segment == nullptr || segment->elements == nullptr) {
    ReportError(CodeGeneral, "Unrecognized segment. Not found in segment definitions.", segmId_);
    return;
  }
  for (int pos : segment->mandatory) {
    if (!present(pos)) {
      ReportError(CodeElementMissing, fmt::format("Mandatory element {} is missing.", pos));
    }
  }
}

void FileValidator::ValidateSyntaxRules(const SegmentPlan* segment) {
  if (segment == nullptr) return;
  // The branches are tried in order, and the first flag set settles how the rule is read.
  // Positions count from 1, and a Pos field of 0 is an unused slot.
  for (const RulePlan& plan : segment->rules) {
    const validstd::SyntaxRule& rule = *plan.rule;
    const std::vector<int>& positions = plan.positions;
    int count = 0;
    for (int p : positions) count += present(p) ? 1 : 0;
    if (rule.RequireAll) {
      // Pos1 is the condition, and each absent partner is a finding of its own: with Pos1 3, Pos2
      // 4 and Pos3 5, a segment holding only element 3 gets two.
      if (!present(rule.Pos1)) continue;
      for (int p : {rule.Pos2, rule.Pos3, rule.Pos4, rule.Pos5, rule.Pos6}) {
        if (p > 0 && !present(p)) {
          ReportError(CodeSyntax,
                      fmt::format("If element {} is present then {} is required.", rule.Pos1, p));
        }
      }
    } else if (rule.RequireOne) {
      bool other = false;
      for (int p : {rule.Pos2, rule.Pos3, rule.Pos4, rule.Pos5, rule.Pos6}) {
        other = other || (p > 0 && present(p));
      }
      // Here one partner is enough, so at most one finding comes of the rule.
      if (present(rule.Pos1) && !other) {
        ReportError(CodeSyntax,
                    fmt::format("If element {} is present then at least one of {} required.",
                                rule.Pos1, joinPositions(positions)));
      }
    } else if (rule.Either) {
      // All or none: for positions 3 and 4, a count of 0 or 2 passes and 1 is reported.
      if (count > 0 && count < int(positions.size())) {
        ReportError(CodeSyntax,
                    fmt::format("If either one of elements {} is present then other is required.",
                                joinPositions(positions)));
      }
    } else if (rule.AtLeastOne) {
      if (count == 0) {
        ReportError(CodeSyntax, fmt::format("At least one of elements {} should be present.",
                                            joinPositions(positions)));
      }
    } else if (rule.OnlyOne) {
      // None present passes here, unlike under AtLeastOne.
      if (count > 1) {
        ReportError(CodeSyntax, fmt::format("Only one of elements {} should be present.",
                                            joinPositions(positions)));
      }
    }
  }
}

}  // namespace valid
