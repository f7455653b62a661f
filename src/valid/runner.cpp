// The segment loop of one file's validation.
#include "valid/runner.h"

#include <fmt/format.h>

#include <algorithm>

#include "valid/ediparser.h"
#include "valid/errors.h"

namespace valid {
namespace {

// Calls `visit` with each piece of text between `sep`s; text without it is one piece.
template <class Visit>
void forEachPiece(std::string_view text, char sep, Visit&& visit) {
  size_t from = 0;
  for (;;) {
    size_t at = text.find(sep, from);
    if (at == std::string_view::npos) return visit(text.substr(from));
    visit(text.substr(from, at - from));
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

SegmentKind KindOf(std::string_view id) {
  using K = SegmentKind;
  if (id.empty()) return K::None;
  if (id.size() == 2) {
    if (id == "GS") return K::GS;
    if (id == "ST") return K::ST;
    if (id == "SE") return K::SE;
    if (id == "GE") return K::GE;
    if (id == "HL") return K::HL;
    if (id == "LX") return K::LX;
  } else if (id.size() == 3) {
    if (id == "ISA") return K::ISA;
    if (id == "IEA") return K::IEA;
    if (id == "DTP") return K::DTP;
    if (id == "DTM") return K::DTM;
    if (id == "DMG") return K::DMG;
  }
  return K::Other;
}

void Runner::ReportError(std::string_view errCode, std::string msg, std::string value,
                         std::vector<std::string> expected) {
  current_.Add(errCode, *this, std::move(msg), std::move(value), std::move(expected));
}

base::Error Runner::MainValidate(const std::string& path) {
  auto parser = NewEdiParser(path);
  if (!parser) return parser.error();
  return validate(*parser);
}

base::Error Runner::MainValidate(parser::Source& in) {
  auto parser = EdiParser::Read(in);
  if (!parser) return parser.error();
  return validate(*parser);
}

base::Error Runner::validate(EdiParser& parser) {
  RunRecord& rec = current_.runtime;
  rec.segTerm = current_.Segmsep.empty() ? std::string(1, parser.SegmSep) : current_.Segmsep;
  rec.eleTerm = current_.Elemsep.empty() ? std::string(1, parser.ElemSep) : current_.Elemsep;
  rec.subeleTerm =
      current_.Subelemsep.empty() ? std::string(1, parser.SubelemSep) : current_.Subelemsep;

  for (;;) {
    base::Error err = parser.ReadSegment();
    if (err.is(ErrEndOfInput)) break;
    if (err) return err;
    if (current_.Ctx.cancelled()) return ErrInterrupt;
    // Swapping hands the parser back this segment's storage to reuse.
    segm_.swap(parser.Elements);
    if (base::Error e = processSegment(parser.Segment, parser.SubelemSep)) return e;
  }
  if (kind_ != SegmentKind::IEA) ReportError(CodeEnvelope, "IEA must be last segment.");
  return {};
}

base::Error Runner::processSegment(const std::string& raw, char subSep) {
  segmId_ = segm_[0];
  ++segmIndex_;
  ++seCount_;
  trace_[traceCount_++ % kTraceSize].assign(raw);
  kind_ = KindOf(segmId_);
  envelopeIndex_ = -1;
  if (IsEnvelope() || (IsEnvelopeSegment() && keepSetCopies_)) {
    current_.runtime.envelope.push_back(segm_);
    envelopeIndex_ = long(current_.runtime.envelope.size()) - 1;
  }

  using K = SegmentKind;
  base::Error err;
  switch (kind_) {
    case K::ISA:
      err = ValidateISA();
      break;
    case K::GS:
      err = ValidateGS();
      break;
    case K::ST:
      err = ValidateST();
      break;
    case K::SE:
      ValidateSE();
      break;
    case K::GE:
      ValidateGE();
      break;
    case K::IEA:
      ValidateIEA();
      break;
    case K::HL:
      ValidateHL();
      break;
    case K::LX:
      ValidateLX();
      break;
    case K::DTP:
      ValidateDTP();
      break;
    case K::DTM:
      if (segm_.size() > 6) ValidateDate(segm_[5], segm_[6], "DTM06");
      break;
    case K::DMG:
      if (segm_.size() > 2) ValidateDate(segm_[1], segm_[2], "DMG02");
      break;
    default:
      break;
  }
  if (err) return err;

  if (!IsEnvelope() && !meta_.defs) return ErrEnvelope;
  WorkWithSegment();
  checkElements(subSep);
  prevKind_ = kind_;
  return {};
}

std::vector<std::string> Runner::Trace() const {
  size_t kept = std::min(traceCount_, kTraceSize);
  std::vector<std::string> lines;
  lines.reserve(kept);
  for (size_t i = traceCount_ - kept; i < traceCount_; ++i) lines.push_back(trace_[i % kTraceSize]);
  return lines;
}

// Runs the element checks over every field, once per component of a
// composite, and once per repetition where the interchange has a
// repetition separator; then the checks over the whole segment.
void Runner::checkElements(char subSep) {
  if (IsEnvelope() || !meta_.defs) return;
  const SegmentPlan* segment = meta_.plan->segment(segmId_);
  present_.assign(segm_.size(), 0);
  auto checkComponents = [&](std::string_view repetition) {
    subelemIndex_ = 0;
    if (repetition.find(subSep) == std::string_view::npos) {
      value_ = repetition;
      WorkWithElement(segment);
      return;
    }
    forEachPiece(repetition, subSep, [&](std::string_view part) {
      value_ = part;
      WorkWithElement(segment);
      ++subelemIndex_;
    });
  };
  for (size_t i = 1; i < segm_.size(); ++i) {
    elemIndex_ = int(i) - 1;
    const std::string& field = segm_[i];
    present_[i] = !field.empty();
    if (repetitionSep_ != 0) {
      forEachPiece(field, repetitionSep_, checkComponents);
    } else {
      checkComponents(field);
    }
  }
  PostProcessSegment(segment);
}

}  // namespace valid
