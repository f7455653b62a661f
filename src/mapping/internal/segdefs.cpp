/*
 * Fetches segment and code definitions through the standard on first request and answers repeats
 * from two maps. The pointers handed out point into those maps, whose nodes never move, so they
 * stay valid while later entries are added.
 */
#include "mapping/internal/segdefs.h"

namespace mapping::internal {

// A failed fetch returns before anything is stored, so the next call for that ID fetches again.
base::Result<const SegmentDef*> Dictionary::Segment(std::string_view segmID) {
  if (auto it = segments_.find(segmID); it != segments_.end()) return &it->second;
  auto defs = standard_.FetchSegment(segmID);
  if (!defs) return base::fail(defs.error());
  SegmentDef segment;
  for (const validstd::Element& el : defs->elements) {
    ElementDef def{el.ElemID, el.Name, el.Typ, el.Subelements, {}};
    if (el.Subelements) {
      auto composite = standard_.FetchComposite(el.ElemID);
      if (!composite) return base::fail(composite.error());
      def.Components = std::move(composite->elements);
    }
    segment.push_back(std::move(def));
  }
  return &segments_.emplace(std::string(segmID), std::move(segment)).first->second;
}

base::Result<const std::string*> Dictionary::meaning(std::string_view elemID,
                                                     std::string_view code) {
  auto it = codes_.find(elemID);
  if (it == codes_.end()) {
    auto defs = standard_.FetchDefinitions(elemID);
    if (!defs) return base::fail(defs.error());
    // When a code is listed twice, emplace keeps the first meaning.
    CodeMeanings meanings;
    for (validstd::Definition& d : *defs) meanings.emplace(std::move(d.Code), std::move(d.Descr));
    it = codes_.emplace(std::string(elemID), std::move(meanings)).first;
  }
  auto found = it->second.find(code);
  return found == it->second.end() ? nullptr : &found->second;
}

}  // namespace mapping::internal
