#pragma once

// valid: the validation engine. The run's settings (ValidationSettings)
// and what one file's validation changes (FileRun, RunRecord) in this
// header; the file validator with its envelope and body checks and its
// state from segment to segment (runner.h: FileValidator, FileState); the
// validation reader (ediparser.h); the compiled check plan (plan.h); the
// metadata cache (metacache.h); one large file on several threads
// (parallel.h, chunkreader.h). It writes no output file, moves no input and
// knows no job: its outputs and the driver over files are in src/validout.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "valid/reportitem.h"

namespace valid {

/// One segment's fields; field 0 is the segment ID.
using SegmentData = std::vector<std::string>;

/// The findings and envelope copies of one validated file, read by the
/// report and acknowledgment writers.
struct RunRecord {
  std::vector<ReportItem> items;
  std::unordered_set<std::string> uniqueSet;  ///< keys of the kept findings
  std::map<std::string, std::string> errCodes;
  int seq = 0;
  std::vector<SegmentData> envelope;  ///< ISA, GS, ST, SE, GE, IEA copies in file order
  std::set<size_t> envelopeErr;       ///< indexes into `envelope` that have findings
  bool hasEnvelopeErr = false;
  std::string eleTerm;
  std::string segTerm;
  std::string subeleTerm;

  /// An empty record with the error-code descriptions filled in.
  static RunRecord fresh();

  /// True when a finding under `key` would be kept: with `unique` only the
  /// first finding of a key is, and never more than `limit` findings.
  bool wouldKeep(const std::string& key, bool unique, int limit) const {
    return seq < limit && !(unique && uniqueSet.count(key) != 0);
  }
  /// Keeps a finding whose UniqueId is its key, numbered in recording order,
  /// when wouldKeep allows it.
  void keep(ReportItem item, bool unique, int limit);
  /// Notes a finding on an envelope segment: the acknowledgments change for
  /// it, whether or not the finding is kept. `envelopeIndex` is the
  /// segment's copy in `envelope`, or -1 when none is kept.
  void markEnvelopeError(long envelopeIndex);
};

/// One acknowledgment value substitution.
struct Sub99x {
  int transaction = 0;  ///< 997 or 999
  std::string segment;  ///< ISA, GS or ST
  int element = 0;
  std::string value;
};

/// The settings of a validation run: filled in by the caller before the run
/// starts and only read while it runs.
struct ValidationSettings {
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
  /// Threads that validate one large file: 0 for as many as the usable cores and
  /// $VEMOSERVER_WORKERS allow (see workerCount in parallel.h).
  int Workers = 0;
  /// Exclude split at ",", made from it when a file's validation starts.
  std::unordered_set<std::string> excl;
  /// Cancels the run like a stop signal (the calling task's context).
  base::Context Ctx;
};

/// What validating one file changes: which file it is and what was found in it.
struct FileRun {
  std::string InputDir;
  std::string InputFileBase;
  RunRecord runtime;
  /// Hands out the control numbers of the file's acknowledgments: those of
  /// the batch its outputs go into. Unset, each number is taken and stored
  /// on its own.
  std::function<base::Result<std::int64_t>(std::string_view name)> nextControlNumber;

  /// The file's findings in recording order.
  const std::vector<ReportItem>& Items() const { return runtime.items; }
  int ItemsCount() const { return static_cast<int>(runtime.items.size()); }
  /// Findings of one interchange and group, and of one transaction set when
  /// stControl is not empty.
  std::vector<ReportItem> GetFilteredItems(const std::string& isaControl,
                                           const std::string& gsControl,
                                           const std::string& stControl) const;
  bool HasErrors(const std::string& isaControl, const std::string& gsControl,
                 const std::string& stControl) const;
};

/// A validation run over a set of files: its settings, and the file being
/// validated (the last one once the run has ended). The runner of one file
/// reads the settings and writes only that file's run record.
class Validation : public ValidationSettings, public FileRun {};

}  // namespace valid
