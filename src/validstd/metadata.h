#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "validstd/records.h"

namespace validstd {

/// Returned when a qualifier element or its code is not in the definitions.
extern const base::Error ErrDefNotFound;

/// The live repeat counters of one path while a transaction set is validated.
struct RepeatCount {
  int SegmRpt = 0;
  int LoopRpt = 0;
  int LoopStart = 0;
  int SegmMaxRpt = 0;  ///< from MaxLoop; -1 for unbounded
  int LoopMaxRpt = 0;  ///< from LoopRpt; -1 for unbounded

  /// Zero counters with the limits of one position.
  static RepeatCount fromSegment(const Segment& s);
};

/// A maximum-use text as a number: -1 (unbounded) when empty, holding ">" or
/// not a decimal number.
int parseMaxUse(std::string_view text);

/// The text before the last "/" of a path, or the whole path when it has none.
std::string_view parentPath(std::string_view path);

/// True when both paths have the same parent.
bool IsSameParent(std::string_view a, std::string_view b);

/// Everything known about one transaction set of one release: its positions
/// and their paths, and the element, composite, code and rule definitions of
/// its segments.
struct Metadata {
  using ElementList = std::vector<Element>;
  using RuleList = std::vector<SyntaxRule>;

  std::string Release;
  std::string TsNum;
  std::vector<Segment> TransSegms;
  std::unordered_map<std::string, ElementList> Segms;
  std::unordered_map<std::string, ElementList> Elems;
  std::unordered_map<std::string, validstd::Definitions> Defs;
  std::unordered_map<std::string, RuleList> Syntaxes;
  std::vector<std::string> XPaths;
  std::unordered_map<std::string, bool> XPaths_mnd;
  std::unordered_map<std::string, RepeatCount> Rpts;

  /// The element definitions of a segment, or null when it has none.
  const ElementList* Elements(const std::string& segmID) const;
  /// The syntax rules of a segment or composite, or null when it has none.
  const RuleList* Syntax(const std::string& id) const;
  /// The allowed codes of an element, or null when none were loaded.
  const validstd::Definitions* Definitions(const std::string& elemID) const;
  /// True when a mandatory position has this path.
  bool XPathMandatory(const std::string& path) const;
  /// The counters of a path, or null when the path has none.
  RepeatCount* Repeats(const std::string& path);
  /// Every path's counters.
  std::unordered_map<std::string, RepeatCount>& AllRepeats() { return Rpts; }

  /// The element definitions of a segment, or an error naming the unknown segment.
  [[nodiscard]] base::Result<const ElementList*> GetElements(const std::string& segmID) const;
  /// The definition at list `index` (element position index + 1) of a segment.
  [[nodiscard]] base::Result<const Element*> GetElement(const std::string& segmID, int index) const;
  /// The definition at list `index` of a composite's components.
  [[nodiscard]] base::Result<const Element*> GetSubelement(const std::string& compositeID,
                                                           int index) const;
  /// For a parsed segment (field 0 its ID): the position of its first
  /// qualifier or identifier element among the first six and the meaning of
  /// the code it holds.
  [[nodiscard]] base::Result<std::pair<int, std::string>> GetQualName(
      const std::vector<std::string>& fields) const;

  /// The paths where the next segment may lie when the previous one lay at
  /// the path with this index, nearest first.
  [[nodiscard]] base::Result<std::vector<std::string>> Walk(int index) const;
  /// Appends the paths from `index` on whose parent is the path at `index`.
  void WalkNestedLoop(int index, std::vector<std::string>& items) const;
  /// Appends the paths from `index` up to `limit` (excluded) that share the
  /// parent of the path at `index`.
  void WalkLoop(int index, std::vector<std::string>& items, int limit) const;
  /// The index of the first position with this path, or -1.
  int FindXPathIndex(std::string_view path) const;

  /// Zeroes the segment and loop repeat counters of every path.
  void ResetRepeatCounts();
};

}  // namespace validstd
