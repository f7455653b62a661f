// LoadFromStandard: the items of one segment from a standards database.
#include "validstd/standard.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/quote.h"
#include "mapping/internal/naming.h"
#include "mapping/internal/segdefs.h"
#include "mapping/map.h"
#include "mapping/prepare.h"

namespace mapping {

// Builds one segment item followed by its elements in order, and returns the list for the caller
// to place. An element at 1 and composites of two parts at 2 and 3 give the segment, 1, 2-1, 2-2,
// 3-1 and 3-2.
base::Result<Map::ItemList> Map::LoadFromStandard(validstd::Standard& standard,
                                                  std::string_view segmID, std::string_view title) {
  internal::Dictionary dictionary(standard);
  auto def = dictionary.Segment(segmID);
  if (!def) return base::fail(def.error());
  // A tag the database does not know comes back as an empty definition, not as an error.
  if ((*def)->empty()) {
    return base::fail(
        fmt::format("mapping: segment {} is not in the standards database of "
                    "release {}",
                    base::quoted(segmID), standard.Release));
  }
  ItemList items;
  items.push_back(NewSegment(internal::segmentItemName(segmID, title),
                             internal::tagConstant(segmID, isEDIOutput(*this))));
  int position = 0;
  bool afterComposite = false;
  for (const internal::ElementDef& element : **def) {
    // A composite counts as one position however many components it has.
    ++position;
    // A composite without listed components becomes a single plain element, and like any plain
    // element it ends a row of composites.
    if (!element.Composite || element.Components.empty()) {
      items.push_back(NewElement(internal::elementItemName(segmID, position, 0, element.Name)));
      afterComposite = false;
      continue;
    }
    int component = 0;
    for (const validstd::Element& part : element.Components) {
      items.push_back(
          NewSubElement(internal::elementItemName(segmID, position, ++component, part.Name)));
      // Only the first component of a composite that directly follows another composite gets this
      // Spread; in the example above that is 3-1.
      if (component == 1 && afterComposite) items.back()->Spread = -1;
    }
    afterComposite = true;
  }
  return items;
}

// Lists each segment tag once, for one transaction set or, when tsNum is empty, for the whole
// release.
base::Result<std::vector<StandardSegment>> standardSegments(validstd::Standard& standard,
                                                            std::string_view tsNum) {
  std::vector<std::string> sets;
  if (tsNum.empty()) {
    auto all = standard.FetchRelease();
    if (!all) return base::fail(all.error());
    for (const validstd::Transaction& t : *all) sets.push_back(t.TsNum);
  } else {
    sets.emplace_back(tsNum);
  }
  std::vector<StandardSegment> segments;
  std::set<std::string, std::less<>> seen;
  for (const std::string& set : sets) {
    auto defs = standard.FetchTransaction(set);
    if (!defs) return base::fail(defs.error());
    for (const validstd::Segment& position : defs->segments) {
      // A tag used at several positions or in several sets keeps the name of its first use.
      if (seen.insert(position.SegmID).second) {
        segments.push_back({position.SegmID, position.Name});
      }
    }
  }
  if (tsNum.empty()) {
    // The segments of a single set stay in the order of first use; across a release they are
    // sorted by tag.
    std::sort(segments.begin(), segments.end(),
              [](const auto& a, const auto& b) { return a.Tag < b.Tag; });
  }
  return segments;
}

base::Result<validstd::Standard> openReleaseStandard(std::string dir, std::string_view release) {
  // The length is tested first, which makes release[2] valid to read.
  if (release.size() < 6 || release[2] < '4' || release[2] > '7') {
    return base::fail(
        fmt::format("mapping: release {} has no standards database", base::quoted(release)));
  }
  if (dir.empty()) {
    auto shipped = validstd::defaultStandardsDir();
    if (!shipped) return base::fail(shipped.error());
    dir = std::move(*shipped);
  }
  // The third character picks the database: "005010" has '5' there and opens "5010".
  return validstd::OpenStandard(dir, "x12", fmt::format("{}010", release[2]));
}

}  // namespace mapping
