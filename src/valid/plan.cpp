/*
 * Turns one transaction set's metadata into tables that the segment checks can read without
 * hashing path strings. The TransactionPlan constructor first numbers the paths, then uses those
 * numbers to note the loop starts and the trailer, and last builds the element and rule tables,
 * creating shared code sets as elements name them. The tables hold pointers and views into the
 * metadata, which the plan keeps alive through its shared pointer. Once built, a plan is only
 * read: candidates resolves a walk into path numbers, and exitLoops turns two such numbers back
 * into paths to compare them.
 */
#include "valid/plan.h"

#include <algorithm>

namespace valid {
namespace {

// True when `candidate` is `path` or one of its ancestors (a prefix of it
// that ends just before one of its "/", the leading one excepted).
bool isSelfOrAncestor(std::string_view candidate, std::string_view path) {
  if (candidate == path) return true;
  // The size test comes first, so that path[candidate.size()] is in range. "/A/B" is an ancestor
  // of "/A/B/C" but not of "/A/BC", where the byte after the prefix is "C".
  return candidate.size() > 1 && candidate.size() < path.size() &&
         path.substr(0, candidate.size()) == candidate && path[candidate.size()] == '/';
}

std::string_view lastStepOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

ValueKind kindOf(const validstd::Element& e) {
  if (e.Typ == "DT") {
    if (e.MinSize == 8) return ValueKind::Date8;
    if (e.MinSize == 6) return ValueKind::Date6;
  } else if (e.Typ == "TM") {
    return ValueKind::Time;
  }
  // A DT element whose minimum size is neither 8 nor 6 ends up here too.
  return ValueKind::Other;
}

bool isComposite(const validstd::Element& e) { return !e.ElemID.empty() && e.ElemID[0] == 'C'; }

}  // namespace

CodeSet::CodeSet(const validstd::Definitions& defs) : defs_(&defs) {
  // At most half full, so that probes stay short and always meet a free slot.
  size_t size = 2;
  // bits stays the base-two logarithm of size. Three codes need 2 * 3 + 2 = 8 slots, so bits ends
  // at 3, shift_ at 61, and slotOf keeps the top three bits of its product.
  int bits = 1;
  while (size < 2 * defs.size() + 2) size *= 2, ++bits;
  shortCodes_.assign(size, 0);
  mask_ = size - 1;
  shift_ = 64 - bits;
  for (const validstd::Definition& d : defs) {
    uint64_t packed = packShort(d.Code);
    // packShort gives 0 for the empty text as well as for long ones. Both go to the hash set,
    // where contains looks for them too, so 0 can mark a free slot.
    if (packed == 0) {
      longCodes_.insert(d.Code);
      continue;
    }
    // Probes in the same order as contains; a code listed twice stops at its own slot and takes no
    // second one.
    size_t i = slotOf(packed);
    while (shortCodes_[i] != 0 && shortCodes_[i] != packed) i = (i + 1) & mask_;
    shortCodes_[i] = packed;
  }
}

TransactionPlan::TransactionPlan(std::shared_ptr<const validstd::Metadata> md)
    : md_(std::move(md)) {
  const validstd::Metadata& m = *md_;
  size_t n = m.XPaths.size();
  pathIds_.resize(n);
  counters_.resize(n);
  hasCounters_.assign(n, false);
  std::unordered_map<std::string_view, int> firstIndex;
  for (size_t i = 0; i < n; ++i) {
    // try_emplace keeps the first index: when positions 3 and 7 share a path, both get the number
    // 3.
    int id = firstIndex.try_emplace(m.XPaths[i], int(i)).first->second;
    pathIds_[i] = id;
    // Counters are filled at the first position only, so they must be looked up by path number,
    // not by position.
    if (id != int(i)) continue;
    if (auto c = m.Rpts.find(m.XPaths[i]); c != m.Rpts.end()) {
      counters_[i] = c->second;
      counters_[i].SegmRpt = counters_[i].LoopRpt = 0;
      hasCounters_[i] = true;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    int id = pathIds_[i];
    // A path that occurs at several positions is added once for each; exitLoops drops the repeats.
    if (hasCounters_[size_t(id)] && counters_[size_t(id)].LoopStart == 1) loopStarts_.push_back(id);
    if (trailerPathId_ < 0 && i < m.TransSegms.size() && m.TransSegms[i].SegmID == "SE") {
      trailerPathId_ = id;
    }
  }

  for (const auto& [segmID, elements] : m.Segms) {
    SegmentPlan& sp = segments_[segmID];
    sp.elements = &elements;
    for (size_t i = 0; i < elements.size(); ++i) {
      sp.slots.push_back(slotOf(elements[i]));
      const std::string& req = elements[i].Req;
      // Positions count from 1 because field 0 of a segment is its ID.
      if (req == "M" || req == "M/Z") sp.mandatory.push_back(int(i) + 1);
    }
  }
  for (const auto& [id, rules] : m.Syntaxes) {
    // A segment with rules but no element definitions gets its entry here, with elements left
    // null.
    SegmentPlan& sp = segments_[id];
    for (const validstd::SyntaxRule& rule : rules) {
      RulePlan rp{&rule, {}};
      for (int p : {rule.Pos1, rule.Pos2, rule.Pos3, rule.Pos4, rule.Pos5, rule.Pos6}) {
        // Unset positions are dropped: 2, 3, 0, 0, 0, 0 becomes {2, 3}.
        if (p > 0) rp.positions.push_back(p);
      }
      sp.rules.push_back(std::move(rp));
    }
  }
}

const CodeSet* TransactionPlan::codeSetOf(const std::string& elemID) {
  auto defs = md_->Defs.find(elemID);
  if (defs == md_->Defs.end() || defs->second.empty()) return nullptr;
  // The set is built on the first request for an ID. Slots may keep its address, since an
  // unordered_map does not move its entries when it grows.
  return &codeSets_.try_emplace(elemID, defs->second).first->second;
}

ElementSlot TransactionPlan::slotOf(const validstd::Element& def) {
  ElementSlot slot;
  slot.def = &def;
  slot.composite = isComposite(def);
  if (!slot.composite) {
    slot.kind = kindOf(def);
    slot.codes = codeSetOf(def.ElemID);
    return slot;
  }
  auto components = md_->Elems.find(def.ElemID);
  if (components == md_->Elems.end()) return slot;
  slot.components = &components->second;
  for (const validstd::Element& c : components->second) {
    // Null entries are kept, so that index i here matches component i.
    slot.componentCodes.push_back(codeSetOf(c.ElemID));
  }
  return slot;
}

const SegmentPlan* TransactionPlan::segment(const std::string& segmID) const {
  auto it = segments_.find(segmID);
  return it == segments_.end() ? nullptr : &it->second;
}

const CodeSet* TransactionPlan::codes(const std::string& elemID) const {
  auto it = codeSets_.find(elemID);
  return it == codeSets_.end() ? nullptr : &it->second;
}

bool TransactionPlan::candidates(int position, std::vector<Candidate>& out) const {
  const validstd::Metadata& m = *md_;
  auto walk = m.Walk(position);
  // Returns before the clear, so a failed walk leaves `out` as it was.
  if (!walk) return false;
  std::string_view origin = m.XPaths[size_t(position)];
  out.clear();
  for (const std::string& path : *walk) {
    int index = m.FindXPathIndex(path);
    // The views must come from the metadata's own string, since the walk's strings go away when
    // this method returns.
    std::string_view stored = m.XPaths[size_t(index)];
    std::string_view last = lastStepOf(stored);
    out.push_back({stored, last, packShort(last), index,
                   m.XPathMandatory(path) && !isSelfOrAncestor(stored, origin)});
  }
  return true;
}

std::vector<int> TransactionPlan::exitLoops(int fromId, int toId) const {
  std::vector<int> exits;
  if (fromId < 0) return exits;
  std::string_view from = md_->XPaths[size_t(fromId)];
  // With no target path nothing counts as entered, so no matching loop is held back.
  std::string_view to = toId < 0 ? std::string_view() : md_->XPaths[size_t(toId)];
  // A loop is entered by `to` when it is `to` itself or one of its ancestors.
  auto entered = [&](std::string_view loop) {
    return loop == to || (loop.size() < to.size() && to.substr(0, loop.size()) == loop &&
                          to[loop.size()] == '/' && !loop.empty());
  };
  // Cuts one step at a time from the end: "/A/B/C" gives "/A/B", then "/A". The test at > 0 stops
  // at the leading slash and keeps at - 1 from wrapping.
  for (size_t at = from.rfind('/'); at != std::string_view::npos && at > 0;
       at = from.rfind('/', at - 1)) {
    std::string_view prefix = from.substr(0, at);
    // A shorter prefix matches again what a longer one matched, hence the search in exits before
    // adding.
    for (int loopId : loopStarts_) {
      std::string_view loop = md_->XPaths[size_t(loopId)];
      if (loop.substr(0, prefix.size()) == prefix && !entered(loop) &&
          std::find(exits.begin(), exits.end(), loopId) == exits.end()) {
        exits.push_back(loopId);
      }
    }
  }
  return exits;
}

}  // namespace valid
