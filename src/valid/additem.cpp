/*
 * Keeps the findings of a validation run: a finding is filtered, numbered and stored, and can
 * later be looked up by its control numbers. Add and WouldRecord apply the same exclusion, limit
 * and duplicate tests to the shared runtime state, so a change to one must be made in the other.
 * Lookups copy the matching items in the order they were added.
 */
#include <fmt/format.h>

#include "valid/runner.h"
#include "valid/validation.h"

namespace valid {

RunRecord RunRecord::Fresh() {
  RunRecord r;
  r.errCodes = ErrorCodeDescriptions();
  return r;
}

bool Validation::WouldRecord(std::string_view errCode, const Runner& runner) const {
  if (excl.count(runner.SegmId()) != 0 || runtime.seq >= Limit) return false;
  return !Unique || runtime.uniqueSet.count(
                        fmt::format("{}_{}_{}", runner.SegmId(), errCode, runner.CurrPath())) == 0;
}

void Validation::Add(std::string_view errCode, const Runner& runner, std::string msg,
                     std::string value, std::vector<std::string> expected) {
  const std::string& segmId = runner.SegmId();
  // An excluded segment leaves before the envelope marks as well, so it does not set the error
  // flag.
  if (excl.count(segmId) != 0) return;
  if (runner.IsEnvelopeSegment()) {
    // Set ahead of the duplicate and limit tests, so that the envelope counts as faulty even when
    // this finding is not stored.
    runtime.hasEnvelopeErr = true;
    if (runner.EnvelopeIndex() >= 0) {
      runtime.envelopeErr.insert(static_cast<size_t>(runner.EnvelopeIndex()));
    }
  }
  std::string key = fmt::format("{}_{}_{}", segmId, errCode, runner.CurrPath());
  if ((Unique && runtime.uniqueSet.count(key) != 0) || runtime.seq >= Limit) return;

  ReportItem item;
  item.Seq = runtime.seq;
  item.ErrCode = std::string(errCode);
  item.IsaControl = runner.IsaControl();
  item.GsControl = runner.GsControl();
  item.StControl = runner.TsControl();
  item.SegmId = segmId;
  item.CurrPath = std::string(runner.CurrPath());
  item.SegmIndex = runner.SegmIndex();
  item.SegmIndexST = runner.SeCount();
  item.Msg = std::move(msg);
  item.Trace = runner.Trace();
  if (!item.Trace.empty()) item.SegmText = item.Trace.back();
  item.Value = std::move(value);
  item.Expected = std::move(expected);
  // The key is recorded with Unique off too, and copied in before the move below empties it.
  runtime.uniqueSet.insert(key);
  item.UniqueId = std::move(key);
  runtime.items.push_back(std::move(item));
  ++runtime.seq;
}

std::vector<ReportItem> Validation::GetFilteredItems(const std::string& isaControl,
                                                     const std::string& gsControl,
                                                     const std::string& stControl) const {
  std::vector<ReportItem> out;
  for (const ReportItem& item : runtime.items) {
    if (item.IsaControl != isaControl || item.GsControl != gsControl) continue;
    // An empty stControl matches every transaction set of the group.
    if (!stControl.empty() && item.StControl != stControl) continue;
    out.push_back(item);
  }
  return out;
}

bool Validation::HasErrors(const std::string& isaControl, const std::string& gsControl,
                           const std::string& stControl) const {
  return !GetFilteredItems(isaControl, gsControl, stControl).empty();
}

}  // namespace valid
