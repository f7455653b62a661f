#pragma once

// valid: the validation engine. The settings and findings of a validation
// run (this header), the validation reader (ediparser.h), the runner with
// its envelope and body checks (runner.h), the compiled check plan
// (plan.h) and the metadata cache (metacache.h). Its outputs and the driver
// over files are in src/validout.

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "valid/plan.h"
#include "valid/reportitem.h"
#include "validstd/metadata.h"

namespace valid {

class Runner;
class Notifier;
struct Stats;

/// One segment's fields; field 0 is the segment ID.
using SegmentData = std::vector<std::string>;

/// The findings and envelope copies of one validated file, read by the
/// report and acknowledgment writers.
struct RunRecord {
  std::vector<ReportItem> items;
  std::unordered_set<std::string> uniqueSet;
  std::map<std::string, std::string> errCodes;
  int seq = 0;
  std::vector<SegmentData> envelope;  ///< ISA, GS, ST, SE, GE, IEA copies in file order
  std::set<size_t> envelopeErr;       ///< indexes into `envelope` that have findings
  bool hasEnvelopeErr = false;
  std::string eleTerm;
  std::string segTerm;
  std::string subeleTerm;

  /// An empty record with the error-code descriptions filled in.
  static RunRecord Fresh();
};

/// One acknowledgment value substitution.
struct Sub99x {
  int transaction = 0;  ///< 997 or 999
  std::string segment;  ///< ISA, GS or ST
  int element = 0;
  std::string value;
};

/// The definitions of one transaction set shared by every run, and their
/// arrangement for checking; each caller keeps repeat counters of its own.
struct TransactionMeta {
  std::shared_ptr<const validstd::Metadata> defs;
  std::shared_ptr<const TransactionPlan> plan;
};

/// The settings of one validation run over a set of files and the state of
/// the file being validated.
class Validation {
 public:
  std::string InputGlob;
  std::string SuccessDir;
  std::string FailDir;
  std::string OutputFile;
  std::string OutputDir;
  bool OutHTML = false;
  bool OutTxt = false;
  bool OutCSV = false;
  bool Out997 = false;
  bool Out999 = false;
  bool OutTA1 = false;
  bool OutCLI = false;
  std::vector<valid::Sub99x> Sub99x;
  bool AK2 = false;
  bool AK3 = false;
  bool CRLF = false;
  std::string Segmsep;
  std::string Elemsep;
  std::string Subelemsep;
  bool Trace = false;
  bool Unique = false;
  int Limit = 0;
  std::string Exclude;
  std::unordered_set<std::string> excl;
  std::string InputDir;
  std::string InputFileBase;
  RunRecord runtime;
  /// Cancels the run like a stop signal (the calling task's context).
  base::Context Ctx;

  /// The definitions of a transaction set of a release, from the process-wide
  /// cache or loaded from its standards database; no definitions and no
  /// error when the database cannot be opened.
  [[nodiscard]] base::Result<TransactionMeta> LoadMetadata(const std::string& release,
                                                           int tsNum) const;

  /// Records one finding of the segment the runner is at, unless the segment
  /// is excluded, the finding is a repeat under Unique, or Limit is reached.
  void Add(std::string_view errCode, const Runner& runner, std::string msg, std::string value,
           std::vector<std::string> expected);
  /// True when Add would record a finding of this code at the runner's segment.
  bool WouldRecord(std::string_view errCode, const Runner& runner) const;

  /// The current file's findings in recording order.
  const std::vector<ReportItem>& Items() const { return runtime.items; }
  int ItemsCount() const { return static_cast<int>(runtime.items.size()); }
  bool HasAnyErrors() const { return !runtime.items.empty(); }
  /// Findings of one interchange and group, and of one transaction set when
  /// stControl is not empty.
  std::vector<ReportItem> GetFilteredItems(const std::string& isaControl,
                                           const std::string& gsControl,
                                           const std::string& stControl) const;
  bool HasErrors(const std::string& isaControl, const std::string& gsControl,
                 const std::string& stControl) const;
};

}  // namespace valid
