// The run record of one file: keeping findings, and reading them back.
#include "valid/validation.h"

namespace valid {

RunRecord RunRecord::fresh() {
  RunRecord r;
  r.errCodes = errorCodeDescriptions();
  return r;
}

void RunRecord::keep(ReportItem item, bool unique, int limit) {
  if (!wouldKeep(item.UniqueId, unique, limit)) return;
  // Only kept findings take a number, so Seq runs 0, 1, 2 without gaps and seq is the count that
  // wouldKeep compares with the limit.
  item.Seq = seq++;
  // The key goes into the set before the move, which may leave UniqueId empty.
  uniqueSet.insert(item.UniqueId);
  items.push_back(std::move(item));
}

void RunRecord::markEnvelopeError(long envelopeIndex) {
  hasEnvelopeErr = true;
  // The check keeps -1 away from the cast, which would turn it into the largest size_t.
  if (envelopeIndex >= 0) envelopeErr.insert(static_cast<size_t>(envelopeIndex));
}

std::vector<ReportItem> FileRun::GetFilteredItems(const std::string& isaControl,
                                                  const std::string& gsControl,
                                                  const std::string& stControl) const {
  std::vector<ReportItem> out;
  for (const ReportItem& item : runtime.items) {
    if (item.IsaControl != isaControl || item.GsControl != gsControl) continue;
    // An empty stControl skips this test and so widens the match to the whole group.
    if (!stControl.empty() && item.StControl != stControl) continue;
    out.push_back(item);
  }
  return out;
}

bool FileRun::HasErrors(const std::string& isaControl, const std::string& gsControl,
                        const std::string& stControl) const {
  return !GetFilteredItems(isaControl, gsControl, stControl).empty();
}

}  // namespace valid
