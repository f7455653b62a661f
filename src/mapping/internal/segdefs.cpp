#include "mapping/internal/segdefs.h"

namespace mapping::internal {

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

base::Result<const validstd::Definitions*> Dictionary::Codes(std::string_view elemID) {
  if (auto it = codes_.find(elemID); it != codes_.end()) return &it->second;
  auto defs = standard_.FetchDefinitions(elemID);
  if (!defs) return base::fail(defs.error());
  return &codes_.emplace(std::string(elemID), std::move(*defs)).first->second;
}

}  // namespace mapping::internal
