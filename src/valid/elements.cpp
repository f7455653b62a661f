// The element checks: mandatory elements, lengths, types, code lists and syntax rules.
#include <fmt/format.h>

#include "valid/runner.h"

namespace valid {
namespace {

bool isComposite(const validstd::Element& e) { return !e.ElemID.empty() && e.ElemID[0] == 'C'; }

std::string joinPositions(const std::vector<int>& positions) {
  return fmt::format("{}", fmt::join(positions, " or "));
}

}  // namespace

std::string Runner::MakeElemName() const { return fmt::format("{}{:02}", segmId_, elemIndex_ + 1); }

const validstd::Element* Runner::GetElement() {
  auto e = meta_.defs->GetElement(segmId_, elemIndex_);
  if (!e) {
    ReportError(CodeGeneral, e.error().text());
    return nullptr;
  }
  return *e;
}

const validstd::Element* Runner::GetSubelement(const std::string& compositeID) {
  auto e = meta_.defs->GetSubelement(compositeID, subelemIndex_);
  if (!e) {
    ReportError(CodeGeneral, e.error().text());
    return nullptr;
  }
  return *e;
}

bool Runner::currentDefinition(const validstd::Element*& elem, const validstd::Element*& sub) {
  sub = nullptr;
  elem = GetElement();
  if (elem == nullptr) return false;
  if (!isComposite(*elem)) return true;
  sub = GetSubelement(elem->ElemID);
  return sub != nullptr;
}

void Runner::WorkWithElement() {
  if (IsEnvelope() || !meta_.defs) return;
  ValidateLength();
  ValidateType();
  ValidateDefinitions();
}

void Runner::ValidateLength() {
  const validstd::Element* elem;
  const validstd::Element* sub;
  if (!currentDefinition(elem, sub) || value_.empty()) return;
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
  if (len < elem->MinSize) {
    ReportError(CodeLength,
                fmt::format("Element {} is shorter than allowed minimal length of {}.", pos,
                            elem->MinSize),
                value_);
  } else if (len > elem->MaxSize) {
    ReportError(CodeLength, fmt::format("Element {} exceeded allowed length of {}.", pos,
                                        elem->MaxSize),
                value_);
  }
}

void Runner::ValidateType() {
  const validstd::Element* elem;
  const validstd::Element* sub;
  if (!currentDefinition(elem, sub) || sub != nullptr || isComposite(*elem)) return;
  if (elem->Typ == "DT" && !value_.empty()) {
    if (elem->MinSize == 8) ValidateDate("D8", value_, MakeElemName());
    else if (elem->MinSize == 6) ValidateDate("D6", value_, MakeElemName());
  } else if (elem->Typ == "TM" && !value_.empty()) {
    ValidateTime(value_, MakeElemName());
  }
}

void Runner::ValidateDefinitions() {
  const validstd::Element* elem;
  const validstd::Element* sub;
  if (!currentDefinition(elem, sub) || value_.empty()) return;
  const std::string& elemID = sub != nullptr ? sub->ElemID : elem->ElemID;
  const validstd::Definitions* defs = meta_.defs->Definitions(elemID);
  if (defs == nullptr || defs->empty()) return;
  if (isCode(*defs, value_)) return;
  std::string msg =
      sub != nullptr
          ? fmt::format("Element {} subelement {} this value is not allowed.", elemIndex_ + 1,
                        subelemIndex_ + 1)
          : fmt::format("Element {} this value is not allowed.", elemIndex_ + 1);
  // Code lists run to hundreds of entries: copy one only for a kept finding.
  std::vector<std::string> expected;
  if (current_.WouldRecord(CodeValue, *this)) expected = validstd::Codes(*defs);
  ReportError(CodeValue, std::move(msg), value_, std::move(expected));
}

bool Runner::isCode(const validstd::Definitions& defs, const std::string& value) {
  auto [it, fresh] = codeSets_.try_emplace(&defs);
  if (fresh) {
    for (const validstd::Definition& d : defs) it->second.insert(d.Code);
  }
  return it->second.count(value) != 0;
}

void Runner::PostProcessSegment(const std::set<int>& gotElems) {
  if (IsEnvelope() || !meta_.defs) return;
  ValidateMandatoryElem(gotElems);
  ValidateSyntaxRules(gotElems);
}

void Runner::ValidateMandatoryElem(const std::set<int>& gotElems) {
  const auto* elements = meta_.defs->Elements(segmId_);
  if (elements == nullptr) {
    ReportError(CodeGeneral, "Unrecognized segment. Not found in segment definitions.", segmId_);
    return;
  }
  for (size_t i = 0; i < elements->size(); ++i) {
    const std::string& req = (*elements)[i].Req;
    if ((req == "M" || req == "M/Z") && gotElems.count(int(i) + 1) == 0) {
      ReportError(CodeElementMissing, fmt::format("Mandatory element {} is missing.", i + 1));
    }
  }
}

void Runner::ValidateSyntaxRules(const std::set<int>& gotElems) {
  const auto* rules = meta_.defs->Syntax(segmId_);
  if (rules == nullptr) return;
  auto present = [&](int pos) { return gotElems.count(pos) != 0; };
  for (const validstd::SyntaxRule& rule : *rules) {
    std::vector<int> positions;
    for (int p : {rule.Pos1, rule.Pos2, rule.Pos3, rule.Pos4, rule.Pos5, rule.Pos6}) {
      if (p > 0) positions.push_back(p);
    }
    int count = 0;
    for (int p : positions) count += present(p) ? 1 : 0;
    if (rule.RequireAll) {
      if (!present(rule.Pos1)) continue;
      for (int p : {rule.Pos2, rule.Pos3, rule.Pos4, rule.Pos5, rule.Pos6}) {
        if (p > 0 && !present(p)) {
          ReportError(CodeSyntax, fmt::format("If element {} is present then {} is required.",
                                              rule.Pos1, p));
        }
      }
    } else if (rule.RequireOne) {
      bool other = false;
      for (int p : {rule.Pos2, rule.Pos3, rule.Pos4, rule.Pos5, rule.Pos6}) {
        other = other || (p > 0 && present(p));
      }
      if (present(rule.Pos1) && !other) {
        ReportError(CodeSyntax,
                    fmt::format("If element {} is present then at least one of {} required.",
                                rule.Pos1, joinPositions(positions)));
      }
    } else if (rule.Either) {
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
      if (count > 1) {
        ReportError(CodeSyntax, fmt::format("Only one of elements {} should be present.",
                                            joinPositions(positions)));
      }
    }
  }
}

}  // namespace valid
