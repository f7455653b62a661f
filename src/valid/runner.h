#pragma once

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "valid/validation.h"
#include "validstd/records.h"

namespace valid {

/// Validates one input file against the X12 envelope rules and the standards
/// definitions of its transaction sets, recording findings through its Validation.
class Runner {
 public:
  explicit Runner(Validation& current) : current_(current) {}

  /// Validates one file to its end; an error means it could not be (a
  /// critical error); findings are in the validation's run record.
  [[nodiscard]] base::Error MainValidate(const std::string& path);

  /// Records a finding at the current segment.
  void ReportError(std::string_view errCode, std::string msg, std::string value = {},
                   std::vector<std::string> expected = {});

  // The state a finding records.
  const std::string& SegmId() const { return segmId_; }
  const std::string& CurrPath() const { return currPath_; }
  const std::string& IsaControl() const { return isaControl_; }
  const std::string& GsControl() const { return gsControl_; }
  const std::string& TsControl() const { return tsControl_; }
  int SegmIndex() const { return segmIndex_; }
  int SeCount() const { return seCount_; }
  const std::deque<std::string>& Trace() const { return trace_; }
  /// Index of the current segment's copy in the run record's envelope, or -1.
  long EnvelopeIndex() const { return envelopeIndex_; }
  /// True when the current segment is ISA, IEA, GS or GE.
  bool IsEnvelope() const;

 private:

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
  const std::vector<std::string>* candidates();
  void WorkWithElement();
  void ValidateLength();
  void ValidateType();
  void ValidateDefinitions();
  void PostProcessSegment(const std::set<int>& gotElems);
  void ValidateMandatoryElem(const std::set<int>& gotElems);
  void ValidateSyntaxRules(const std::set<int>& gotElems);
  const validstd::Element* GetElement();
  const validstd::Element* GetSubelement(const std::string& compositeID);
  /// The current element's definition, and the component's when it is a composite.
  bool currentDefinition(const validstd::Element*& elem, const validstd::Element*& sub);
  std::string MakeElemName() const;
  /// True when the value is one of the codes.
  bool isCode(const validstd::Definitions& defs, const std::string& value);

  // Functional checks.
  void ValidateHL();
  void ValidateLX();
  void ValidateDTP();
  void ValidateDate(const std::string& format, const std::string& text, const std::string& name);
  void ValidateTime(const std::string& text, const std::string& name);
  void LogEF(const std::string& message, const std::string& name, const std::string& text);

  Validation& current_;
  TransactionMeta meta_;
  std::string metaKey_;
  std::string tsRelease_;
  std::string release_;
  int tsNum_ = 0;
  std::vector<std::string> segm_;
  std::string segmId_;
  std::string prevId_;
  int segmIndex_ = 0;
  int elemIndex_ = 0;
  int subelemIndex_ = 0;
  std::string value_;
  std::string isaControl_;
  std::string gsControl_;
  std::string tsControl_;
  int gsCount_ = 0;
  int tsCount_ = 0;
  int seCount_ = 0;
  std::unordered_set<std::string> hlParent_;
  int hlCount_ = 0;
  int pathIndex_ = 0;
  std::string currPath_;
  std::string prevPath_;
  std::deque<std::string> trace_;
  /// Index of the current segment's copy in the run record's envelope, or -1.
  long envelopeIndex_ = -1;
  /// The walk's candidates from each position of the current transaction
  /// set, computed on first use (the walk depends on the position only).
  std::vector<std::optional<std::vector<std::string>>> walks_;
  /// The code lists of the current transaction set as sets, built on first use.
  std::unordered_map<const validstd::Definitions*, std::unordered_set<std::string_view>> codeSets_;
  /// Paths of the current transaction set's loop starts, in path-list order.
  std::vector<std::string> loopStarts_;
  /// Loops counted past their maximum repeat and not left since.
  std::set<std::string> loopsOverLimit_;
  /// ISA12 of the current interchange is 00402 or later: ISA11 separates repetitions.
  char repetitionSep_ = 0;
};

/// The path itself and each of its ancestors: /A/B/C gives /A/B/C, /A/B, /A.
std::vector<std::string> GetXPathParts(const std::string& path);
/// True when text equals one of the entries.
bool in(std::string_view text, const std::vector<std::string>& list);
/// True when text begins with one of the entries.
bool prefixInArray(std::string_view text, const std::vector<std::string>& list);

}  // namespace valid
