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
  // Empty pieces are visited too: "a,,b" gives "a", "" and "b", and an empty text gives one empty
  // piece.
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
    // substr stops at the end of the text, so a text shorter than the entry compares unequal. An
    // empty entry matches any text.
    if (text.substr(0, s.size()) == s) return true;
  }
  return false;
}

SegmentKind kindOf(std::string_view id) {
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

std::vector<std::string> SegmentTrace::lines() const {
  // count_ is the number of texts ever added, not the number held. After 13 adds, i runs from 2 to
  // 12 and reads slots 2 to 10, then 0 and 1, which is oldest first.
  size_t kept = std::min(count_, kSize);
  std::vector<std::string> lines;
  lines.reserve(kept);
  for (size_t i = count_ - kept; i < count_; ++i) lines.push_back(ring_[i % kSize]);
  return lines;
}

std::string FileValidator::findingKey(std::string_view errCode) const {
  // The key names no element, so under Unique two findings of one code in different elements of
  // the same segment ID and path share a key.
  return fmt::format("{}_{}_{}", segmId_, errCode, state_.currPath);
}

bool FileValidator::wouldRecord(std::string_view errCode) const {
  // Applies the same tests as ReportError but leaves the envelope mark alone, so asking changes
  // nothing in this object.
  return settings_.excl.count(segmId_) == 0 &&
         record_->wouldKeep(findingKey(errCode), settings_.Unique, limit_);
}

void FileValidator::ReportError(std::string_view errCode, std::string msg, std::string value,
                                std::vector<std::string> expected) {
  // The order matters: an excluded segment leaves no trace at all, while an envelope segment is
  // marked as faulty even when the finding itself is then dropped as a repeat or by the limit.
  if (settings_.excl.count(segmId_) != 0) return;
  if (isEnvelopeSegment()) record_->markEnvelopeError(envelopeIndex_);
  std::string key = findingKey(errCode);
  if (!record_->wouldKeep(key, settings_.Unique, limit_)) return;

  ReportItem item;
  item.UniqueId = std::move(key);
  item.ErrCode = std::string(errCode);
  item.IsaControl = state_.isaControl;
  item.GsControl = state_.gsControl;
  item.StControl = state_.tsControl;
  item.SegmId = segmId_;
  item.CurrPath = std::string(state_.currPath);
  item.SegmIndex = state_.segmIndex;
  item.SegmIndexST = state_.seCount;
  item.Msg = std::move(msg);
  item.Trace = state_.trace.lines();
  // processSegment adds the raw text to the trace before any check runs, so the last line is the
  // current segment.
  if (!item.Trace.empty()) item.SegmText = item.Trace.back();
  item.Value = std::move(value);
  item.Expected = std::move(expected);
  record_->keep(std::move(item), settings_.Unique, limit_);
}

bool SegmentTrace::operator==(const SegmentTrace& other) const {
  size_t kept = std::min(count_, kSize);
  if (kept != std::min(other.count_, kSize)) return false;
  for (size_t i = 0; i < kept; ++i) {
    // Each side is indexed from its own oldest text, because equal texts may sit in different
    // slots when the two counts differ.
    if (ring_[(count_ - kept + i) % kSize] != other.ring_[(other.count_ - kept + i) % kSize]) {
      return false;
    }
  }
  return true;
}

bool sameBeforeSet(const FileState& a, const FileState& b) {
  // currPath is compared by its characters, so two states may match even if their views point into
  // different metadata objects.
  return a.segmIndex == b.segmIndex && a.prevKind == b.prevKind && a.trace == b.trace &&
         a.isaControl == b.isaControl && a.gsCount == b.gsCount &&
         a.repetitionSep == b.repetitionSep && a.gsControl == b.gsControl &&
         a.tsCount == b.tsCount && a.tsRelease == b.tsRelease && a.release == b.release &&
         a.tsControl == b.tsControl && a.metaKey == b.metaKey && a.pathIndex == b.pathIndex &&
         a.currPathId == b.currPathId && a.currPath == b.currPath;
}

void setOutputSeparators(RunRecord& record, const ValidationSettings& settings,
                         const Framing& input) {
  record.segTerm = settings.Segmsep.empty() ? std::string(1, input.SegmSep) : settings.Segmsep;
  record.eleTerm = settings.Elemsep.empty() ? std::string(1, input.ElemSep) : settings.Elemsep;
  record.subeleTerm =
      settings.Subelemsep.empty() ? std::string(1, input.SubelemSep) : settings.Subelemsep;
}

base::Error FileValidator::MainValidate(const std::string& path) {
  auto parser = NewEdiParser(path);
  if (!parser) return parser.error();
  return validateAll(*parser);
}

base::Error FileValidator::MainValidate(parser::Source& in) {
  auto parser = EdiParser::Read(in);
  if (!parser) return parser.error();
  return validateAll(*parser);
}

base::Error FileValidator::validateAll(EdiParser& parser) {
  setOutputSeparators(*record_, settings_, parser);
  // The check for a closing IEA is made only when the input was read to its end; a critical error
  // skips it.
  if (base::Error err = validateSegments(parser)) return err;
  finishFile();
  return {};
}

base::Error FileValidator::validateSegments(EdiParser& segments) {
  for (;;) {
    base::Error err = segments.ReadSegment();
    // The end of input arrives as an error value too, so it must be recognised before the general
    // test below.
    if (err.is(base::ErrEndOfInput)) return {};
    if (err) return err;
    // A stop takes effect between segments: the one just read is not processed, and findings
    // recorded so far stay in the record.
    if (settings_.Ctx.canceled()) return ErrInterrupt;
    // Swapping hands the parser back this segment's storage to reuse.
    segm_.swap(segments.Elements);
    if (base::Error e = processSegment(segments.Segment, segments.SubelemSep)) return e;
  }
}

// The finding is on the last segment read, which is still the one at hand.
void FileValidator::finishFile() {
  if (state_.prevKind != SegmentKind::IEA) ReportError(CodeEnvelope, "IEA must be last segment.");
}

void FileValidator::resume(FileState state, RunRecord& record, int limit) {
  state_ = std::move(state);
  record_ = &record;
  limit_ = limit;
  // Must follow the move and read state_, since the parameter has been moved from by now.
  usePlanOf(state_.meta);
}

base::Error FileValidator::processSegment(const std::string& raw, char subSep) {
  segmId_ = segm_[0];
  ++state_.segmIndex;
  ++state_.seCount;
  // Added before any check, so that findings on this segment carry its text.
  state_.trace.add(raw);
  kind_ = kindOf(segmId_);
  // Both indexes are cleared for every segment; otherwise a finding could mark the envelope copy
  // of an earlier one.
  envelopeIndex_ = -1;
  walkFromId_ = -1;
  if (IsEnvelope() || (isEnvelopeSegment() && keepSetCopies_)) {
    record_->envelope.push_back(segm_);
    envelopeIndex_ = long(record_->envelope.size()) - 1;
  }
  using K = SegmentKind;
  base::Error err;
  // The checks by kind come before the general ones, and prevKind still names the preceding
  // segment while they run.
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
      // Field 0 is the ID, so size above 6 means that fields 5 (the format) and 6 (the date) both
      // exist. A shorter segment is not checked here.
      if (segm_.size() > 6) ValidateDate(segm_[5], segm_[6], "DTM06");
      break;
    case K::DMG:
      if (segm_.size() > 2) ValidateDate(segm_[1], segm_[2], "DMG02");
      break;
    default:
      break;
  }
  if (err) return err;

  // Tested after the switch because an ST sets up the definitions that it and the segments after
  // it need. A segment other than ISA, GS, GE and IEA that finds none ends the file.
  if (!IsEnvelope() && !state_.meta.defs) return ErrEnvelope;
  WorkWithSegment();
  checkElements(subSep);
  // Set last, and not reached on a critical error; finishFile relies on it to know the file's last
  // segment.
  state_.prevKind = kind_;
  return {};
}

// Runs the element checks over every field, once per component of a
// composite, and once per repetition where the interchange has a
// repetition separator; then the checks over the whole segment.
void FileValidator::checkElements(char subSep) {
  if (IsEnvelope() || !state_.meta.defs) return;
  // May be null for an ID without elements or rules; the checks below are still called and receive
  // the null.
  const SegmentPlan* segment = state_.meta.plan->segment(segmId_);
  // Clears the marks of the segment before; slot 0 stands for the ID and stays 0.
  present_.assign(segm_.size(), 0);
  auto checkComponents = [&](std::string_view repetition) {
    // Restarts for each repetition: with "^" and ":" as separators, "A:B^C:D" checks A and C at
    // index 0, B and D at index 1.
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
    // elemIndex_ counts from 0 while present_ and the plan's positions count from 1: field 3 has
    // elemIndex_ 2 and present_[3].
    elemIndex_ = int(i) - 1;
    const std::string& field = segm_[i];
    // Judged on the whole field, so one that holds nothing but separators counts as present.
    present_[i] = static_cast<char>(!field.empty());
    // An empty field still passes through the element checks once, with an empty value_, on either
    // branch.
    if (state_.repetitionSep != 0) {
      forEachPiece(field, state_.repetitionSep, checkComponents);
    } else {
      checkComponents(field);
    }
  }
  // Runs after the loop because mandatory elements and syntax rules look at several positions, and
  // present_ is complete only now.
  PostProcessSegment(segment);
}

}  // namespace valid
