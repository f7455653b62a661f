// The segment loop of one file's validation.
#include "valid/runner.h"

#include <fmt/format.h>

#include "valid/ediparser.h"
#include "valid/errors.h"
#include "valid/stopsignal.h"

namespace valid {
namespace {

constexpr size_t kTraceBefore = 10;

bool isEnvelopeCopy(const std::string& id) {
  return id == "ISA" || id == "GS" || id == "ST" || id == "SE" || id == "GE" || id == "IEA";
}

// Splits text at every `sep`; text without it is one piece.
std::vector<std::string_view> splitAt(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(sep, from);
    parts.push_back(text.substr(from, at == std::string_view::npos ? text.npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

}  // namespace

bool in(std::string_view text, const std::vector<std::string>& list) {
  for (const std::string& s : list) {
    if (s == text) return true;
  }
  return false;
}

bool prefixInArray(std::string_view text, const std::vector<std::string>& list) {
  for (const std::string& s : list) {
    if (text.substr(0, s.size()) == s) return true;
  }
  return false;
}

bool Runner::IsEnvelope() const {
  return segmId_ == "ISA" || segmId_ == "IEA" || segmId_ == "GS" || segmId_ == "GE";
}

void Runner::ReportError(std::string_view errCode, std::string msg, std::string value,
                         std::vector<std::string> expected) {
  current_.Add(errCode, *this, std::move(msg), std::move(value), std::move(expected));
}

base::Error Runner::MainValidate(const std::string& path) {
  auto parser = NewEdiParser(path);
  if (!parser) return parser.error();
  RunRecord& rec = current_.runtime;
  rec.segTerm = current_.Segmsep.empty() ? std::string(1, parser->SegmSep) : current_.Segmsep;
  rec.eleTerm = current_.Elemsep.empty() ? std::string(1, parser->ElemSep) : current_.Elemsep;
  rec.subeleTerm =
      current_.Subelemsep.empty() ? std::string(1, parser->SubelemSep) : current_.Subelemsep;

  for (;;) {
    base::Error err = parser->ReadSegment();
    if (err.is(ErrEndOfInput)) break;
    if (err) return err;
    if (StopSignal().Poll() || current_.Ctx.cancelled()) return ErrInterrupt;
    segm_ = std::move(parser->Elements);
    if (base::Error e = processSegment(parser->Segment, parser->SubelemSep)) return e;
  }
  if (segmId_ != "IEA") ReportError(CodeEnvelope, "IEA must be last segment.");
  return {};
}

base::Error Runner::processSegment(const std::string& raw, char subSep) {
  segmId_ = segm_[0];
  ++segmIndex_;
  ++seCount_;
  if (trace_.size() > kTraceBefore) trace_.pop_front();
  trace_.push_back(raw);
  envelopeIndex_ = -1;
  if (isEnvelopeCopy(segmId_)) {
    current_.runtime.envelope.push_back(segm_);
    envelopeIndex_ = long(current_.runtime.envelope.size()) - 1;
  }

  if (segmId_ == "ISA") {
    if (base::Error err = ValidateISA()) return err;
  } else if (segmId_ == "GS") {
    if (base::Error err = ValidateGS()) return err;
  } else if (segmId_ == "ST") {
    if (base::Error err = ValidateST()) return err;
  } else if (segmId_ == "SE") {
    ValidateSE();
  } else if (segmId_ == "GE") {
    ValidateGE();
  } else if (segmId_ == "IEA") {
    ValidateIEA();
  } else if (segmId_ == "HL") {
    ValidateHL();
  } else if (segmId_ == "LX") {
    ValidateLX();
  } else if (segmId_ == "DTP") {
    ValidateDTP();
  } else if (segmId_ == "DTM") {
    if (segm_.size() > 6) ValidateDate(segm_[5], segm_[6], "DTM06");
  } else if (segmId_ == "DMG") {
    if (segm_.size() > 2) ValidateDate(segm_[1], segm_[2], "DMG02");
  }

  if (!IsEnvelope() && !meta_.defs) return ErrEnvelope;
  WorkWithSegment();
  checkElements(subSep);
  prevId_ = segmId_;
  return {};
}

// Runs the element checks over every field, once per component of a
// composite, and once per repetition where the interchange has a
// repetition separator; then the checks over the whole segment.
void Runner::checkElements(char subSep) {
  std::set<int> gotElems;
  for (size_t i = 1; i < segm_.size(); ++i) {
    elemIndex_ = int(i) - 1;
    subelemIndex_ = 0;
    const std::string& field = segm_[i];
    if (!field.empty()) gotElems.insert(int(i));
    std::vector<std::string_view> repeats{field};
    if (repetitionSep_ != 0 && !IsEnvelope()) repeats = splitAt(field, repetitionSep_);
    for (std::string_view repetition : repeats) {
      if (repetition.find(subSep) == std::string_view::npos) {
        subelemIndex_ = 0;
        value_.assign(repetition);
        WorkWithElement();
        continue;
      }
      std::vector<std::string_view> parts = splitAt(repetition, subSep);
      for (size_t j = 0; j < parts.size(); ++j) {
        subelemIndex_ = int(j);
        value_.assign(parts[j]);
        WorkWithElement();
      }
    }
  }
  PostProcessSegment(gotElems);
}

}  // namespace valid
