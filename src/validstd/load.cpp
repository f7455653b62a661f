#include "validstd/load.h"

#include "validstd/loopstack.h"

namespace validstd {

base::Error LoadSegment(Standard& standard, const std::string& segmID, Metadata& md) {
  if (md.Segms.contains(segmID)) return {};
  auto defs = standard.FetchSegment(segmID);
  if (!defs) return defs.error();
  // Segment and composite rules share this map; an ID without rules gets no entry.
  if (!defs->rules.empty()) md.Syntaxes[segmID] = std::move(defs->rules);
  for (const Element& el : defs->elements) {
    if (el.Subelements) {
      if (md.Elems.contains(el.ElemID)) continue;
      auto composite = standard.FetchComposite(el.ElemID);
      if (!composite) return composite.error();
      if (!composite->rules.empty()) md.Syntaxes[el.ElemID] = std::move(composite->rules);
      md.Elems[el.ElemID] = std::move(composite->elements);
    } else {
      // The codes of an element are the same whichever segment uses it.
      if (md.Defs.contains(el.ElemID)) continue;
      auto codes = standard.FetchDefinitions(el.ElemID);
      if (!codes) return codes.error();
      md.Defs[el.ElemID] = std::move(*codes);
    }
  }
  // Stored last, because the entry marks the segment as loaded: after a failed fetch above, a
  // later call tries again.
  md.Segms[segmID] = std::move(defs->elements);
  return {};
}

base::Error LoadTransSegments(Standard& standard, const std::string& release,
                              const std::string& tsNum, Metadata& md) {
  auto trans = standard.FetchTransaction(tsNum);
  if (!trans) return trans.error();
  md.TransSegms = std::move(trans->segments);
  LoopStack loops;
  md.XPaths.reserve(md.TransSegms.size());
  for (const Segment& position : md.TransSegms) {
    std::string path = loops.pathOf(position);
    if (position.Req == "M") md.XPaths_mnd[path] = true;
    md.Rpts[path] = RepeatCount::fromSegment(position);
    md.XPaths.push_back(std::move(path));
    if (base::Error err = LoadSegment(standard, position.SegmID, md)) return err;
  }
  md.Release = release;
  md.TsNum = tsNum;
  return {};
}

base::Error Standard::FetchMetadata(const std::string& tsNum, Metadata& md) {
  md = Metadata{};
  return LoadTransSegments(*this, Release, tsNum, md);
}

}  // namespace validstd
