#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "mapping/map.h"
#include "mapping/output.h"
#include "parser/data.h"
#include "parser/source.h"

namespace re2 {
class RE2;
}

namespace mapping {

/// Reads an X12 interchange and finds the segment item of the map for each
/// segment, handing the element values to an output. One per input file.
class EDIMatcher {
 public:
  EDIMatcher();
  ~EDIMatcher();

  /// Translates `in` with the map into `out`; problems with single segments
  /// or values are collected in Warnings. Stops between segments when `ctx`
  /// is canceled.
  [[nodiscard]] base::Error Run(const base::Context& ctx, Map& m, parser::Source& in, Output& out);

  std::vector<std::string> Warnings;

 private:
  struct Qualifier {
    int n, k;
    const re2::RE2* pattern;
  };
  [[nodiscard]] base::Error prepare(Map& m);
  [[nodiscard]] bool addWarning(std::string text);
  bool findSegment(const parser::Segment& s);
  bool segmentTest(size_t index, const parser::Segment& s);
  /// Points known_ at the cached pattern results for a segment's tag.
  void lookUpTag(const std::string& tag);
  bool tagMatches(size_t index, const std::string& tag);

  const Map* map_ = nullptr;
  /// The compiled constant of every item, by position in Items.
  std::vector<std::unique_ptr<re2::RE2>> regCache_;
  /// Per segment item: the qualifiers of the items it owns; its items.
  std::vector<std::vector<Qualifier>> qualifiers_;
  std::vector<std::vector<Item*>> nested_;
  std::vector<int> loops_;
  /// Whether each item's constant matches a tag, by the tag's bytes: tags
  /// are few and repeat, patterns are tried many times per segment.
  std::unordered_map<uint64_t, std::vector<int8_t>> tagCache_;
  std::vector<int8_t>* known_ = nullptr;  // the current segment's entry
  /// Positions (n, k) of the current segment's elements.
  std::vector<std::pair<int, int>> positions_;
  size_t curr_ = 0;
};

}  // namespace mapping
