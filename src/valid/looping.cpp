// The position walk and the segment and loop repeat checks.
#include <fmt/format.h>

#include "valid/errors.h"
#include "valid/runner.h"

namespace valid {
namespace {

// Follows each segment of a set along the path list of its definitions and counts how often
// segments and loops repeat. WorkWithSegment runs ValidateLooping, which checks the envelope order
// and moves the position to the matching candidate, and then ValidateRepeats, which compares the
// new position with the one the walk started from. takeMetadata and restartCounters prepare this
// state for a new set. Candidate lists and loop exits are worked out once per plan and kept in
// walks_ and exits_. Without definitions only the envelope order is checked.
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// True when a candidate's path ends in "/" and the segment ID (`tag` is its
// packShort; `slashed` tells that the ID itself holds a "/").
bool lastStepIs(const Candidate& c, std::string_view segmId, uint64_t tag, bool slashed) {
  if (slashed) {
    // The path must be strictly longer than the ID, or the index of the slash before it would fall
    // below zero.
    return c.path.size() > segmId.size() && endsWith(c.path, segmId) &&
           c.path[c.path.size() - segmId.size() - 1] == '/';
  }
  // The packed tags are compared where the ID has one; a tag of 0 falls back to the text.
  bool same = tag != 0 ? c.lastStepTag == tag : c.lastStep == segmId;
  return same && c.path.size() > c.lastStep.size();
}

}  // namespace

void FileValidator::takeMetadata(TransactionMeta meta, std::string key) {
  state_.meta = std::move(meta);
  // An empty key keeps a set without definitions from passing for one whose definitions are at
  // hand.
  if (!state_.meta.defs) key.clear();
  // Must follow the assignment of the meta, because the counters are copied from the plan now in
  // place.
  restartCounters();
  // The same key means the same definitions, so the position and the kept lists still hold.
  if (key == state_.metaKey) return;
  // A position of another transaction set's path list means nothing here:
  // start the walk from this one's first position.
  state_.pathIndex = 0;
  state_.currPath = {};
  state_.currPathId = -1;
  state_.metaKey = std::move(key);
  usePlanOf(state_.meta);
}

void FileValidator::restartCounters() {
  state_.loopsOverLimit.clear();
  if (state_.meta.plan) state_.counters = state_.meta.plan->initialCounters();
}

void FileValidator::usePlanOf(const TransactionMeta& meta) {
  // The kept lists hold indexes into one plan's paths, so they live exactly as long as that plan
  // is in use.
  if (meta.plan == cachedPlan_) return;
  cachedPlan_ = meta.plan;
  walks_.clear();
  exits_.clear();
  if (!meta.defs) return;
  walks_.resize(meta.defs->XPaths.size());
  // One slot more than there are paths: a move from id -1 uses slot 0, a move from id n slot n +
  // 1.
  exits_.resize(meta.defs->XPaths.size() + 1);
}

void FileValidator::WorkWithSegment() {
  // After an error the position has not moved to this segment, so counting it would charge the
  // wrong path.
  if (ValidateLooping()) return;
  ValidateRepeats();
}

base::Error FileValidator::checkOrder() {
  const base::Error* failed = nullptr;
  using K = SegmentKind;
  switch (kind_) {
    case K::ISA:
      // An ISA may open the file or follow an IEA.
      if (state_.prevKind != K::None && state_.prevKind != K::IEA) failed = &ErrISAOrderMsg;
      break;
    case K::IEA:
      if (state_.prevKind != K::GE) failed = &ErrIEAOrderMsg;
      break;
    case K::GS:
      if (state_.prevKind != K::GE && state_.prevKind != K::ISA) failed = &ErrGSOrderMsg;
      break;
    case K::GE:
      if (state_.prevKind != K::SE) failed = &ErrGEOrderMsg;
      break;
    case K::ST:
      if (state_.prevKind != K::SE && state_.prevKind != K::GS) failed = &ErrSTOrderMsg;
      break;
    default:
      break;
  }
  // After an SE only ST and GE may come. An IEA there keeps the error the switch gave it, since
  // the first failure wins.
  if (failed == nullptr && kind_ != K::ST && kind_ != K::GE && state_.prevKind == K::SE) {
    failed = &ErrSEOrderMsg;
  }
  if (failed == nullptr) return {};
  ReportError(CodeLooping, failed->text());
  return *failed;
}

base::Error FileValidator::ValidateLooping() {
  if (base::Error err = checkOrder()) return err;
  if (IsEnvelope() || !state_.meta.defs) return {};
  const validstd::Metadata& md = *state_.meta.defs;
  if (state_.pathIndex < 0 || size_t(state_.pathIndex) >= md.XPaths.size()) return {};

  // Noted before the position moves; ValidateRepeats needs it to tell a repeated segment from a
  // step to another path.
  walkFromId_ = state_.meta.plan->pathId(state_.pathIndex);
  uint64_t tag = packShort(segmId_);
  bool slashed = segmId_.find('/') != std::string::npos;
  if (const std::vector<Candidate>* list = candidates()) {
    for (const Candidate& candidate : *list) {
      if (lastStepIs(candidate, segmId_, tag, slashed)) {
        state_.currPath = candidate.path;
        state_.pathIndex = candidate.index;
        state_.currPathId = candidate.index;
        return {};
      }
      // Each mandatory path passed over is reported as the walk goes by, so these findings stand
      // even when no candidate matches in the end.
      if (candidate.reportMissing) {
        ReportError(CodeSegmentMissing,
                    fmt::format("Mandatory segment missing at {}.", candidate.path));
      }
    }
  }
  // The position stays where it was, so the next segment is looked for from the same place.
  ReportError(CodeLooping,
              "Unexpected segment is not in the transaction schema or in the wrong loop.");
  return ErrUnexpected;
}

const std::vector<Candidate>* FileValidator::candidates() {
  std::optional<std::vector<Candidate>>& walk = walks_[size_t(state_.pathIndex)];
  if (!walk) {
    std::vector<Candidate> list;
    // A failed request leaves the slot empty, and the plan is asked again next time.
    if (!state_.meta.plan->candidates(state_.pathIndex, list)) return nullptr;
    walk = std::move(list);
  }
  return &*walk;
}

void FileValidator::ValidateRepeats() {
  if (IsEnvelope() || !state_.meta.defs) return;
  const TransactionPlan& plan = *state_.meta.plan;
  bool counted = plan.hasCounters(state_.currPathId);
  // Staying on the same path means that the segment directly repeats.
  if (state_.currPathId == walkFromId_) {
    if (!counted) return;
    validstd::RepeatCount& c = state_.counters[size_t(state_.currPathId)];
    ++c.SegmRpt;
    // A repeat of the segment that starts a loop is a new round of that loop, so the loop's limit
    // applies to it. A limit of -1 means none.
    int limit = c.LoopStart == 1 ? c.LoopMaxRpt : c.SegmMaxRpt;
    if (limit != -1 && limit < c.SegmRpt) {
      ReportError(CodeSegmentRepeats,
                  fmt::format("Segment repeat too many times. Max allowed: {}, repeated: {}", limit,
                              c.SegmRpt));
    }
  } else if (plan.hasCounters(walkFromId_)) {
    // Only repeats in a row add up: moving to another path clears the count of the one left.
    state_.counters[size_t(walkFromId_)].SegmRpt = 0;
  }
  // Arriving at the first segment of a loop, from elsewhere or from itself, opens another round.
  // Counting from 0 with a LoopMaxRpt of 2, the third start gives 3 and puts the loop over its
  // limit.
  if (counted && state_.counters[size_t(state_.currPathId)].LoopStart == 1) {
    validstd::RepeatCount& c = state_.counters[size_t(state_.currPathId)];
    ++c.LoopRpt;
    if (c.LoopMaxRpt != -1 && c.LoopMaxRpt < c.LoopRpt) {
      state_.loopsOverLimit.emplace(plan.metadata().XPaths[size_t(state_.currPathId)],
                                    state_.currPathId);
    }
  }
  // Only loops whose count went past their limit can fail; they stay failed
  // until they are left.
  for (const auto& [path, id] : state_.loopsOverLimit) {
    const validstd::RepeatCount& c = state_.counters[size_t(id)];
    ReportError(CodeSegmentRepeats,
                fmt::format("Loop repeated too many times. Max allowed: {}, repeated: {}",
                            c.LoopMaxRpt, c.LoopRpt));
  }
  for (int id : exitLoops()) {
    // A loop that was left counts from 0 when entered again, for example in the next round of the
    // loop around it.
    state_.counters[size_t(id)].LoopRpt = 0;
    if (!state_.loopsOverLimit.empty())
      state_.loopsOverLimit.erase(plan.metadata().XPaths[size_t(id)]);
  }
}

const std::vector<int>& FileValidator::exitLoops() {
  // NOLINTNEXTLINE(bugprone-misplaced-widening-cast): -1, before the first path, is slot 0
  auto& moves = exits_[size_t(walkFromId_ + 1)];
  // The exits depend only on the two ends of the move, so each pair is worked out once and then
  // found here.
  for (const auto& [to, loops] : moves) {
    if (to == state_.currPathId) return loops;
  }
  moves.emplace_back(state_.currPathId,
                     state_.meta.plan->exitLoops(walkFromId_, state_.currPathId));
  // The result refers into the kept list, so use it before the next call, which may add to that
  // list.
  return moves.back().second;
}

}  // namespace valid
