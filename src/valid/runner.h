#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "parser/source.h"
#include "valid/ediparser.h"
#include "valid/plan.h"
#include "valid/validation.h"
#include "validstd/records.h"

namespace valid {

/// The segment IDs the runner treats specially; Other for the rest.
enum class SegmentKind : uint8_t { None, Other, ISA, GS, ST, SE, GE, IEA, HL, LX, DTP, DTM, DMG };

/// The kind of a segment ID.
SegmentKind KindOf(std::string_view segmId);

/// Validates one input file against the X12 envelope rules and the standards
/// definitions of its transaction sets, recording findings through its Validation.
class Runner {
 public:
  explicit Runner(Validation& current)
      : current_(current), keepSetCopies_(current.Out997 || current.Out999) {}

  /// Validates one file to its end; an error means it could not be (a
  /// critical error); findings are in the validation's run record.
  [[nodiscard]] base::Error MainValidate(const std::string& path);
  /// MainValidate over input read once from `in`, as it comes.
  [[nodiscard]] base::Error MainValidate(parser::Source& in);

  /// Records a finding at the current segment.
  void ReportError(std::string_view errCode, std::string msg, std::string value = {},
                   std::vector<std::string> expected = {});

  // The state a finding records.
  const std::string& SegmId() const { return segmId_; }
  std::string_view CurrPath() const { return currPath_; }
  const std::string& IsaControl() const { return isaControl_; }
  const std::string& GsControl() const { return gsControl_; }
  const std::string& TsControl() const { return tsControl_; }
  int SegmIndex() const { return segmIndex_; }
  int SeCount() const { return seCount_; }
  /// The current segment and up to ten segments before it, oldest first.
  std::vector<std::string> Trace() const;
  /// Index of the current segment's copy in the run record's envelope, or -1
  /// (also for an ST or SE whose copy is not kept).
  long EnvelopeIndex() const { return envelopeIndex_; }
  /// True when the current segment is ISA, IEA, GS or GE.
  bool IsEnvelope() const {
    return kind_ == SegmentKind::ISA || kind_ == SegmentKind::IEA || kind_ == SegmentKind::GS ||
           kind_ == SegmentKind::GE;
  }
  /// True when the current segment is one of the envelope segments ISA, GS,
  /// ST, SE, GE and IEA.
  bool IsEnvelopeSegment() const { return kind_ >= SegmentKind::ISA && kind_ <= SegmentKind::IEA; }

 private:
  /// Validates what `parser` reads, to its end.
  [[nodiscard]] base::Error validate(EdiParser& parser);
  // The segment loop's steps.
  [[nodiscard]] base::Error processSegment(const std::string& raw, char subSep);
  void takeMetadata(TransactionMeta meta, std::string key);
  void checkElements(char subSep);

  // Envelope checks.
  [[nodiscard]] base::Error ValidateISA();
  [[nodiscard]] base::Error ValidateGS();
  [[nodiscard]] base::Error ValidateST();
  void ValidateSE();
  void ValidateGE();
  void ValidateIEA();

  // Body checks.
  void WorkWithSegment();
  [[nodiscard]] base::Error ValidateLooping();
  [[nodiscard]] base::Error checkOrder();
  void ValidateRepeats();
  std::vector<std::string> GetExitLoops() const;
  /// The walk's candidates from the current position; null when the walk fails.
  const std::vector<Candidate>* candidates();
  /// The loops left by the move from the previous path to the current one.
  const std::vector<int>& exitLoops();
  /// Runs the element checks on value_ at elemIndex_/subelemIndex_.
  void WorkWithElement(const SegmentPlan* segment);
  void ValidateLength(const validstd::Element& elem, const validstd::Element* sub);
  void ValidateType(const ElementSlot& slot);
  /// Checks value_ against the codes of an element or, with `sub`, of a component.
  void ValidateDefinitions(const validstd::Element* sub, const CodeSet* codes);
  void PostProcessSegment(const SegmentPlan* segment);
  void ValidateMandatoryElem(const SegmentPlan* segment);
  void ValidateSyntaxRules(const SegmentPlan* segment);
  const validstd::Element* GetElement();
  const validstd::Element* GetSubelement(const std::string& compositeID);
  /// The current element's definition, and the component's when it is a
  /// composite; reports why when there is none.
  bool currentDefinition(const validstd::Element*& elem, const validstd::Element*& sub);
  std::string MakeElemName() const;
  /// True when element position `pos` (from 1) of the current segment has a value.
  bool present(int pos) const {
    return pos > 0 && size_t(pos) < present_.size() && present_[size_t(pos)];
  }

  // Functional checks.
  void ValidateHL();
  void ValidateLX();
  void ValidateDTP();
  /// Checks a date (or a time) of the given format; `name` is the element's
  /// name in findings, empty for the current element.
  void ValidateDate(std::string_view format, std::string_view text, std::string_view name);
  void ValidateTime(std::string_view text, std::string_view name);
  void LogEF(const char* message, std::string_view name, std::string_view text);

  Validation& current_;
  /// Only the 997 and 999 writers read the copies of ST and SE; without them
  /// the run record keeps the interchange and group copies alone, so that
  /// memory does not grow with the number of transaction sets.
  const bool keepSetCopies_;
  TransactionMeta meta_;
  std::string metaKey_;
  std::string tsRelease_;
  std::string release_;
  int tsNum_ = 0;
  std::vector<std::string> segm_;
  std::string segmId_;
  SegmentKind kind_ = SegmentKind::None;
  SegmentKind prevKind_ = SegmentKind::None;
  int segmIndex_ = 0;
  int elemIndex_ = 0;
  int subelemIndex_ = 0;
  /// The element, component or repetition being checked (a view into segm_).
  std::string_view value_;
  std::string isaControl_;
  std::string gsControl_;
  std::string tsControl_;
  int gsCount_ = 0;
  int tsCount_ = 0;
  int seCount_ = 0;
  std::unordered_set<std::string> hlParent_;
  int hlCount_ = 0;
  int pathIndex_ = 0;
  /// The current path (a view into the transaction set's metadata).
  std::string_view currPath_;
  /// Path numbers (see TransactionPlan) of the current segment's path and of
  /// the position the walk started from; -1 for none.
  int currPathId_ = -1;
  int prevPathId_ = -1;
  /// The last kTraceSize raw segments, a ring that reuses its strings.
  static constexpr size_t kTraceSize = 11;
  std::array<std::string, kTraceSize> trace_;
  size_t traceCount_ = 0;
  /// Index of the current segment's copy in the run record's envelope, or -1.
  long envelopeIndex_ = -1;
  /// The walk's candidates from each position of the current transaction
  /// set, computed on first use (the walk depends on the position only).
  std::vector<std::optional<std::vector<Candidate>>> walks_;
  /// The loops left by each move between two paths, computed on first use:
  /// by the path number left (+1, so that "none" has a place), the paths
  /// moved to with their loops (a position has few successors).
  std::vector<std::vector<std::pair<int, std::vector<int>>>> exits_;
  /// Repeat counters of the current transaction set, by path number.
  std::vector<validstd::RepeatCount> counters_;
  /// Loops counted past their maximum repeat and not left since, by path.
  std::map<std::string_view, int> loopsOverLimit_;
  /// Which element positions of the current segment hold a value.
  std::vector<char> present_;
  /// ISA12 of the current interchange is 00402 or later: ISA11 separates repetitions.
  char repetitionSep_ = 0;
};

/// True when text equals one of the entries.
bool in(std::string_view text, const std::vector<std::string>& list);
/// True when text begins with one of the entries.
bool prefixInArray(std::string_view text, const std::vector<std::string>& list);

}  // namespace valid
