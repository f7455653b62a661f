/*
 * Translates X12 input by finding, for each segment read, the segment item of the map whose
 * patterns fit, and passing the element texts to the items it owns. A preparation step compiles
 * the patterns and lays out the qualifiers once, and the search then starts from the item matched
 * last, so the order of the segments steers the result. The output is told to write whenever a new
 * loop begins and once more at the end. Unmatched segments and refused values become warnings,
 * which let the run go on for a while but make it end in an error.
 */
#include "mapping/edimatcher.h"

#include <re2/re2.h>

#include "base/quote.h"
#include "mapping/controlnum.h"
#include "mapping/prepare.h"
#include "parser/x12.h"
#include "tscript/tscript.h"

namespace mapping {
namespace {

constexpr size_t kMaxWarnings = 10;
// Segments between two looks at the stop request.
constexpr unsigned kCancelCheck = 4096;

const base::Error kTooManyErrors("too many errors");
const base::Error kErrorsDuringProcessing("errors during processing");

}  // namespace

EDIMatcher::EDIMatcher() = default;
EDIMatcher::~EDIMatcher() = default;

base::Error EDIMatcher::prepare(Map& m) {
  map_ = &m;
  const auto& items = m.Items;
  // Clearing before the resize leaves each slot null, and an item without a constant keeps it so.
  // A null slot means that there is no qualifier to check.
  regCache_.clear();
  tagCache_.clear();
  regCache_.resize(items.size());
  RE2::Options opts;
  opts.set_log_errors(false);
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i]->Constant.empty()) continue;
    auto re = std::make_unique<RE2>(items[i]->Constant, opts);
    if (!re->ok()) {
      return base::Error("invalid constant or qualifier for item " + base::quoted(items[i]->Name));
    }
    regCache_[i] = std::move(re);
  }
  qualifiers_.assign(items.size(), {});
  nested_.assign(items.size(), {});
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i]->Type != ItemType::Segment) continue;
    // n counts elements and k the components inside one. Element, sub, sub, element become (1,0),
    // (1,1), (1,2), (2,0). findSegment must number the input in the same way, or qualifiers are
    // compared with the wrong values.
    int n = 0, k = 0;
    nested_[i].push_back(items[i].get());
    for (size_t j = i + 1; j < items.size() && items[j]->Type != ItemType::Segment; ++j) {
      nested_[i].push_back(items[j].get());
      if (items[j]->Type == ItemType::Element) {
        ++n, k = 0;
      } else {
        ++k;
      }
      if (regCache_[j]) qualifiers_[i].push_back({n, k, regCache_[j].get()});
    }
  }
  loops_ = m.loopNumbers();
  return {};
}

// Returns false once the tenth warning is stored, which tells the caller to give up.
bool EDIMatcher::addWarning(std::string text) {
  Warnings.push_back(std::move(text));
  return Warnings.size() < kMaxWarnings;
}

void EDIMatcher::lookUpTag(const std::string& tag) {
  known_ = nullptr;
  if (tag.size() > 4) return;
  // With the length in front, "N1" becomes 0x024E31. Four bytes and the length fit easily into 64
  // bits; a longer tag gets no cache entry and is matched directly.
  uint64_t key = tag.size();  // tags of different lengths differ
  for (char c : tag) key = key << 8 | static_cast<unsigned char>(c);
  auto& known = tagCache_[key];
  if (known.empty()) known.assign(regCache_.size(), -1);
  // The pointer outlives later insertions, because an unordered_map does not move its elements
  // when it grows.
  known_ = &known;
}

bool EDIMatcher::tagMatches(size_t index, const std::string& tag) {
  if (!known_) return RE2::PartialMatch(tag, *regCache_[index]);
  int8_t& known = (*known_)[index];
  // -1 means not tried yet; after the first try the entry holds 1 or 0. PartialMatch is
  // unanchored, so a pattern that must cover the whole text needs its own anchors.
  if (known < 0) known = RE2::PartialMatch(tag, *regCache_[index]) ? 1 : 0;
  return known == 1;
}

bool EDIMatcher::segmentTest(size_t index, const parser::Segment& s) {
  if (!tagMatches(index, s.Name)) return false;
  // Each qualifier needs an element at its exact position: a segment too short to have that
  // position fails, just like one with a different value. Only a full match moves curr_.
  for (const Qualifier& q : qualifiers_[index]) {
    bool matched = false;
    for (size_t e = 0; e < positions_.size(); ++e) {
      if (positions_[e].first != q.n || positions_[e].second != q.k) continue;
      // positions_ leaves out the tag in Elems[0], hence the offset of one.
      if (!RE2::PartialMatch(s.Elems[e + 1].Text, *q.pattern)) return false;
      matched = true;
      break;
    }
    if (!matched) return false;
  }
  curr_ = index;
  return true;
}

bool EDIMatcher::findSegment(const parser::Segment& s) {
  lookUpTag(s.Name);
  positions_.clear();
  int n = 0, k = 0;
  for (size_t e = 1; e < s.Elems.size(); ++e) {
    if (s.Elems[e].Sub) {
      ++k;
    } else {
      ++n, k = 0;
    }
    positions_.emplace_back(n, k);
  }
  const auto& items = map_->Items;
  auto isSegment = [&](size_t i) { return items[i]->Type == ItemType::Segment; };
  // Looks forward from the current item, which is tried first so that a repeated segment stays on
  // it. The search ends after testing the next loop start, so later loops are not entered through
  // their inner segments.
  for (size_t i = curr_; i < items.size(); ++i) {
    if (!isSegment(i)) continue;
    if (segmentTest(i, s)) return true;
    if (items[i]->IsLoopStart() && i != curr_) break;
  }
  // Looks back as far as the nearest loop start, for segments that come in another order than in
  // the map.
  for (size_t i = curr_; i-- > 0;) {
    if (!isSegment(i)) continue;
    if (segmentTest(i, s)) return true;
    if (items[i]->IsLoopStart()) break;
  }
  // As a last resort a loop start anywhere in the map may match, the first one in map order
  // winning.
  for (size_t i = 0; i < items.size(); ++i) {
    if (isSegment(i) && items[i]->IsLoopStart() && segmentTest(i, s)) return true;
  }
  return false;
}

base::Error EDIMatcher::Run(const base::Context& ctx, Map& m, parser::Source& in, Output& out) {
  if (base::Error e = m.CompileScripts()) return e;
  m.scripts().stopOn(ctx.token());
  parser::X12 reader(in);
  if (base::Error e = prepare(m)) return e;
  m.ClearData();
  curr_ = 0;
  int prevLoop = 0;
  unsigned sinceCheck = 0;
  while (reader.Scan()) {
    if (++sinceCheck == kCancelCheck) {
      sinceCheck = 0;
      if (ctx.canceled()) return ctx.err();
    }
    const parser::Segment& s = reader.Segment();
    if (!findSegment(s)) {
      if (!addWarning("Segment " + base::quoted(s.Raw) + " does not match any items in the map")) {
        return kTooManyErrors;
      }
      continue;
    }
    const Item& found = *m.Items[curr_];
    // The values gathered so far belong to the previous record and must be written before those of
    // the new loop arrive.
    if (found.IsLoopStart() || loops_[curr_] != prevLoop) {
      if (base::Error e = out.Write()) return e;
    }
    size_t e = 0;
    // The first nested item is the segment itself and takes the tag. A sub-element item facing a
    // plain element is passed over without using up the input, so the element goes to the next
    // element item.
    for (Item* item : nested_[curr_]) {
      if (e >= s.Elems.size()) break;
      const parser::Element& el = s.Elems[e];
      if ((item->Type == ItemType::SubElement && !el.Sub) ||
          (item->Type == ItemType::Element && el.Sub)) {
        continue;
      }
      if (base::Error err = out.AddData(item, el.Text)) {
        if (!addWarning(err.text())) return kTooManyErrors;
      }
      ++e;
    }
    prevLoop = loops_[curr_];
  }
  if (base::Error e = out.Write()) return e;
  if (base::Error e = out.WriteLast()) return e;
  if (reader.Err()) return reader.Err();
  // Warnings turn into an error only here, after the output is complete, and the control numbers
  // are then left unsaved.
  if (!Warnings.empty()) return kErrorsDuringProcessing;
  return SaveControlNum(m);
}

}  // namespace mapping
