#pragma once

#include <set>
#include <string>
#include <string_view>

namespace mapping::internal {

/// A segment item's name: the tag and its title ("BEG Beginning Segment for
/// Purchase Order"), or the tag alone.
std::string segmentItemName(std::string_view tag, std::string_view title);

/// An element item's name: "BEG03 Purchase Order Number"; a component of
/// a composite adds its place ("SV101-02 Product/Service ID").
std::string elementItemName(std::string_view tag, int position, int component,
                            std::string_view title);

/// The constant of a segment item: a pattern that matches exactly the tag
/// on EDI input, the tag itself on EDI output (where it is written).
std::string tagConstant(std::string_view tag, bool ediOutput);

/// The constant of a qualifier element: a pattern matching exactly `code`
/// on EDI input, the code itself on EDI output.
std::string qualifierConstant(std::string_view code, bool ediOutput);

/// A flat field name made of a title's words, each capitalised, without
/// blanks or punctuation ("Date/Time Qualifier" gives DateTimeQualifier),
/// so that it is also a valid XML tag. Empty when the title has no letter
/// or digit.
std::string fieldName(std::string_view title);

/// Hands out names unique among those it handed out before: a taken name
/// gets "_2", "_3"... appended.
class UniqueNames {
 public:
  std::string take(const std::string& wanted);
  bool has(const std::string& name) const { return taken_.count(name) != 0; }
  void clear() { taken_.clear(); }

 private:
  std::set<std::string, std::less<>> taken_;
};

}  // namespace mapping::internal
