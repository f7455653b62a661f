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
#include "valid/metacache.h"
#include "valid/plan.h"
#include "valid/validation.h"
#include "validstd/records.h"

namespace valid {

/// The segment IDs the runner treats specially; Other for the rest.
enum class SegmentKind : uint8_t { None, Other, ISA, GS, ST, SE, GE, IEA, HL, LX, DTP, DTM, DMG };

/// The kind of a segment ID.
SegmentKind kindOf(std::string_view segmId);

/// The raw texts of the last segments read, oldest first: a ring that
/// reuses its strings.
class SegmentTrace {
 public:
  /// The current segment and up to ten before it.
  static constexpr size_t kSize = 11;

  void add(std::string_view raw) { ring_[count_++ % kSize].assign(raw); }
  std::vector<std::string> lines() const;
  /// True when both hold the same texts.
  bool operator==(const SegmentTrace& other) const;

 private:
  std::array<std::string, kSize> ring_;
  size_t count_ = 0;
};

/// What the runner carries from one segment of a file to the next. The
/// interchange's part restarts at ISA, the group's at GS and the transaction
/// set's at ST; the position among the transaction set's paths is kept from
/// one set to the next of the same kind.
struct FileState {
  // The segments read so far.
  int segmIndex = 0;
  SegmentKind prevKind = SegmentKind::None;
  SegmentTrace trace;

  // The interchange.
  std::string isaControl;
  int gsCount = 0;
  /// ISA12 of the interchange is 00402 or later: ISA11 separates repetitions.
  char repetitionSep = 0;

  // The functional group.
  std::string gsControl;
  int tsCount = 0;
  std::string tsRelease;
  std::string release;

  // The transaction set.
  std::string tsControl;
  int tsNum = 0;
  int seCount = 0;
  int hlCount = 0;
  std::unordered_set<std::string> hlParent;
  TransactionMeta meta;
  std::string metaKey;
  /// Repeat counters by path number.
  std::vector<validstd::RepeatCount> counters;
  /// Loops counted past their maximum repeat and not left since, by path.
  std::map<std::string_view, int> loopsOverLimit;

  // The position among the transaction set's paths.
  int pathIndex = 0;
  /// Path number (see TransactionPlan) of the current segment's path, -1 for none.
  int currPathId = -1;
  /// The current path (a view into the transaction set's metadata).
  std::string_view currPath;
};

/// True when a file in state `a` and a file in state `b` go on alike from
/// an ST segment with at least two elements: equal in everything such an ST
/// reads before it sets it anew. The transaction set's own part (its count
/// of segments, HL state, number, definitions and repeat counters) is set
/// anew by the ST before it is read, so it may differ; the key of its
/// definitions and the position are kept by an ST of the same kind, and
/// findings on the ST carry the position and the control numbers so far.
bool sameBeforeSet(const FileState& a, const FileState& b);

/// Sets the separators the run's acknowledgments use: the configured ones,
/// else the input's.
void setOutputSeparators(RunRecord& record, const ValidationSettings& settings,
                         const Framing& input);

/// Validates one input file against the X12 envelope rules and the standards
/// definitions of its transaction sets. It reads the run's settings and
/// writes the file's findings and envelope copies into its run record; what
/// it carries from segment to segment is its FileState.
class FileValidator {
 public:
  FileValidator(const ValidationSettings& settings, RunRecord& record)
      : settings_(settings),
        record_(&record),
        limit_(settings.Limit),
        keepSetCopies_(settings.Out997 || settings.Out999) {}

  /// Validates one file to its end; an error means it could not be (a
  /// critical error); findings are in the run record.
  [[nodiscard]] base::Error MainValidate(const std::string& path);
  /// MainValidate over input read once from `in`, as it comes.
  [[nodiscard]] base::Error MainValidate(parser::Source& in);

  // A file validated in chunks (see parallel.h): each chunk continues from
  // the state the file reached before it.

  /// Continues a file from `state`, recording into `record` and keeping at
  /// most `limit` findings there. What the runner worked out for a
  /// transaction set kind stays for the next chunk of that kind.
  void resume(FileState state, RunRecord& record, int limit);
  /// Validates the segments `segments` reads; an error ends the file (a
  /// critical error).
  [[nodiscard]] base::Error validateSegments(EdiParser& segments);
  /// The check after the file's last segment.
  void finishFile();
  /// The state the file has reached.
  const FileState& state() const { return state_; }

  /// Records a finding at the current segment, unless the segment is
  /// excluded, the finding is a repeat under Unique, or Limit is reached.
  void ReportError(std::string_view errCode, std::string msg, std::string value = {},
                   std::vector<std::string> expected = {});

 private:
  /// Validates what `parser` reads, to its end.
  [[nodiscard]] base::Error validateAll(EdiParser& parser);
  // The segment loop's steps.
  [[nodiscard]] base::Error processSegment(const std::string& raw, char subSep);
  void takeMetadata(TransactionMeta meta, std::string key);
  /// Sets the repeat counters and the loops over their limit as a new
  /// transaction set of the current definitions starts them.
  void restartCounters();
  void checkElements(char subSep);
  /// The key a finding of this code at the current segment is recorded under.
  std::string findingKey(std::string_view errCode) const;
  /// True when ReportError would record a finding of this code at the current segment.
  bool wouldRecord(std::string_view errCode) const;
  /// True when the current segment is ISA, IEA, GS or GE.
  bool IsEnvelope() const {
    return kind_ == SegmentKind::ISA || kind_ == SegmentKind::IEA || kind_ == SegmentKind::GS ||
           kind_ == SegmentKind::GE;
  }
  /// True when the current segment is one of the envelope segments ISA, GS,
  /// ST, SE, GE and IEA.
  bool isEnvelopeSegment() const { return kind_ >= SegmentKind::ISA && kind_ <= SegmentKind::IEA; }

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
  /// The walk's candidates from the current position; null when the walk fails.
  const std::vector<Candidate>* candidates();
  /// The loops left by the move from the walk's origin to the current path.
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

  /// Forgets what was worked out for another transaction set kind.
  void usePlanOf(const TransactionMeta& meta);

  // What the runner reads and what it writes.
  const ValidationSettings& settings_;
  RunRecord* record_;
  int limit_;
  /// Only the 997 and 999 writers read the copies of ST and SE; without them
  /// the run record keeps the interchange and group copies alone, so that
  /// memory does not grow with the number of transaction sets.
  const bool keepSetCopies_;

  FileState state_;

  // The segment at hand, made anew for every segment.
  std::vector<std::string> segm_;
  std::string segmId_;
  SegmentKind kind_ = SegmentKind::None;
  /// Index of the current segment's copy in the run record's envelope, or -1.
  long envelopeIndex_ = -1;
  /// Path number of the position the walk started from, -1 when the segment was not walked.
  int walkFromId_ = -1;
  int elemIndex_ = 0;
  int subelemIndex_ = 0;
  /// The element, component or repetition being checked (a view into segm_).
  std::string_view value_;
  /// Which element positions of the current segment hold a value.
  std::vector<char> present_;

  // What the runner works out once per transaction set kind, from its plan.
  /// The plan the caches below are of (held, so that its address is never another's).
  std::shared_ptr<const TransactionPlan> cachedPlan_;
  /// The walk's candidates from each position, computed on first use (the
  /// walk depends on the position only).
  std::vector<std::optional<std::vector<Candidate>>> walks_;
  /// The loops left by each move between two paths, computed on first use:
  /// by the path number left (+1, so that "none" has a place), the paths
  /// moved to with their loops (a position has few successors).
  std::vector<std::vector<std::pair<int, std::vector<int>>>> exits_;
};

/// True when text equals one of the entries.
bool in(std::string_view text, const std::vector<std::string>& list);
/// True when text begins with one of the entries.
bool prefixInArray(std::string_view text, const std::vector<std::string>& list);

}  // namespace valid
