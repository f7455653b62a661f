// The position walk and the segment and loop repeat checks.
#include <fmt/format.h>

#include "valid/errors.h"
#include "valid/runner.h"

namespace valid {
namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// True when a candidate's path ends in "/" and the segment ID (`tag` is its
// PackShort; `slashed` tells that the ID itself holds a "/").
bool lastStepIs(const Candidate& c, std::string_view segmId, uint64_t tag, bool slashed) {
  if (slashed) {
    return c.path.size() > segmId.size() && endsWith(c.path, segmId) &&
           c.path[c.path.size() - segmId.size() - 1] == '/';
  }
  bool same = tag != 0 ? c.lastStepTag == tag : c.lastStep == segmId;
  return same && c.path.size() > c.lastStep.size();
}

}  // namespace

void Runner::takeMetadata(TransactionMeta meta, std::string key) {
  meta_ = std::move(meta);
  loopsOverLimit_.clear();
  if (!meta_.defs) key.clear();
  if (meta_.plan) counters_ = meta_.plan->initialCounters();
  if (key == metaKey_) return;
  // A position of another transaction set's path list means nothing here:
  // start the walk from this one's first position.
  pathIndex_ = 0;
  currPath_ = {};
  currPathId_ = prevPathId_ = -1;
  metaKey_ = std::move(key);
  walks_.clear();
  exits_.clear();
  if (!meta_.defs) return;
  walks_.resize(meta_.defs->XPaths.size());
  exits_.resize(meta_.defs->XPaths.size() + 1);
}

void Runner::WorkWithSegment() {
  if (ValidateLooping()) return;
  ValidateRepeats();
}

base::Error Runner::checkOrder() {
  const base::Error* failed = nullptr;
  using K = SegmentKind;
  switch (kind_) {
    case K::ISA:
      if (prevKind_ != K::None && prevKind_ != K::IEA) failed = &ErrISAOrderMsg;
      break;
    case K::IEA:
      if (prevKind_ != K::GE) failed = &ErrIEAOrderMsg;
      break;
    case K::GS:
      if (prevKind_ != K::GE && prevKind_ != K::ISA) failed = &ErrGSOrderMsg;
      break;
    case K::GE:
      if (prevKind_ != K::SE) failed = &ErrGEOrderMsg;
      break;
    case K::ST:
      if (prevKind_ != K::SE && prevKind_ != K::GS) failed = &ErrSTOrderMsg;
      break;
    default:
      break;
  }
  if (failed == nullptr && kind_ != K::ST && kind_ != K::GE && prevKind_ == K::SE) {
    failed = &ErrSEOrderMsg;
  }
  if (failed == nullptr) return {};
  ReportError(CodeLooping, failed->text());
  return *failed;
}

base::Error Runner::ValidateLooping() {
  if (base::Error err = checkOrder()) return err;
  if (IsEnvelope() || !meta_.defs) return {};
  const validstd::Metadata& md = *meta_.defs;
  if (pathIndex_ < 0 || size_t(pathIndex_) >= md.XPaths.size()) return {};

  prevPathId_ = meta_.plan->pathId(pathIndex_);
  uint64_t tag = PackShort(segmId_);
  bool slashed = segmId_.find('/') != std::string::npos;
  if (const std::vector<Candidate>* list = candidates()) {
    for (const Candidate& candidate : *list) {
      if (lastStepIs(candidate, segmId_, tag, slashed)) {
        currPath_ = candidate.path;
        pathIndex_ = candidate.index;
        currPathId_ = candidate.index;
        return {};
      }
      if (candidate.reportMissing) {
        ReportError(CodeSegmentMissing,
                    fmt::format("Mandatory segment missing at {}.", candidate.path));
      }
    }
  }
  ReportError(CodeLooping,
              "Unexpected segment is not in the transaction schema or in the wrong loop.");
  return ErrUnexpected;
}

const std::vector<Candidate>* Runner::candidates() {
  std::optional<std::vector<Candidate>>& walk = walks_[size_t(pathIndex_)];
  if (!walk) {
    std::vector<Candidate> list;
    if (!meta_.plan->candidates(pathIndex_, list)) return nullptr;
    walk = std::move(list);
  }
  return &*walk;
}

void Runner::ValidateRepeats() {
  if (IsEnvelope() || !meta_.defs) return;
  const TransactionPlan& plan = *meta_.plan;
  bool counted = plan.hasCounters(currPathId_);
  if (currPathId_ == prevPathId_) {
    if (!counted) return;
    validstd::RepeatCount& c = counters_[size_t(currPathId_)];
    ++c.SegmRpt;
    int limit = c.LoopStart == 1 ? c.LoopMaxRpt : c.SegmMaxRpt;
    if (limit != -1 && limit < c.SegmRpt) {
      ReportError(CodeSegmentRepeats,
                  fmt::format("Segment repeat too many times. Max allowed: {}, repeated: {}", limit,
                              c.SegmRpt));
    }
  } else if (plan.hasCounters(prevPathId_)) {
    counters_[size_t(prevPathId_)].SegmRpt = 0;
  }
  if (counted && counters_[size_t(currPathId_)].LoopStart == 1) {
    validstd::RepeatCount& c = counters_[size_t(currPathId_)];
    ++c.LoopRpt;
    if (c.LoopMaxRpt != -1 && c.LoopMaxRpt < c.LoopRpt) {
      loopsOverLimit_.emplace(plan.metadata().XPaths[size_t(currPathId_)], currPathId_);
    }
  }
  // Only loops whose count went past their limit can fail; they stay failed
  // until they are left.
  for (const auto& [path, id] : loopsOverLimit_) {
    const validstd::RepeatCount& c = counters_[size_t(id)];
    ReportError(CodeSegmentRepeats,
                fmt::format("Loop repeated too many times. Max allowed: {}, repeated: {}",
                            c.LoopMaxRpt, c.LoopRpt));
  }
  for (int id : exitLoops()) {
    counters_[size_t(id)].LoopRpt = 0;
    if (!loopsOverLimit_.empty()) loopsOverLimit_.erase(plan.metadata().XPaths[size_t(id)]);
  }
}

const std::vector<int>& Runner::exitLoops() {
  auto& moves = exits_[size_t(prevPathId_ + 1)];
  for (const auto& [to, loops] : moves) {
    if (to == currPathId_) return loops;
  }
  moves.emplace_back(currPathId_, meta_.plan->exitLoops(prevPathId_, currPathId_));
  return moves.back().second;
}

}  // namespace valid
