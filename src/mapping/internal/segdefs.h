#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "validstd/records.h"
#include "validstd/standard.h"

namespace mapping::internal {

/// One element position of a segment as the standards database defines it:
/// a simple element, or a composite with its components.
struct ElementDef {
  std::string ElemID;
  std::string Name;
  std::string Typ;
  bool Composite = false;
  std::vector<validstd::Element> Components;
};

/// The element positions of a segment, position i + 1 at index i.
using SegmentDef = std::vector<ElementDef>;

/// The segment and code definitions of one release, fetched once each.
class Dictionary {
 public:
  explicit Dictionary(validstd::Standard& standard) : standard_(standard) {}

  /// The definition of a segment; an empty one when the release lacks it.
  [[nodiscard]] base::Result<const SegmentDef*> Segment(std::string_view segmID);
  /// The meaning of `code` among the allowed codes of a simple element, or
  /// null when it is not one of them.
  [[nodiscard]] base::Result<const std::string*> meaning(std::string_view elemID,
                                                         std::string_view code);
  validstd::Standard& standard() { return standard_; }

 private:
  validstd::Standard& standard_;
  std::map<std::string, SegmentDef, std::less<>> segments_;
  using CodeMeanings = std::map<std::string, std::string, std::less<>>;
  std::map<std::string, CodeMeanings, std::less<>> codes_;
};

}  // namespace mapping::internal
