/*
 * Walks the nested structure of a transaction set depth first and appends one record per segment
 * to a flat list. addNodes and addLoop call each other: a loop node adds its first segment itself,
 * then hands the remaining items back to addNodes at the loop's level. Offsets and loop numbers
 * come from state shared by the whole walk, so they follow document order at any depth. An error
 * anywhere stops the walk and no list is returned.
 */
#include "x12db/flatten.h"

#include <fmt/format.h>

#include "x12db/jsonfield.h"

namespace x12db {
namespace {

using nlohmann::json;

class Flattener {
 public:
  Flattener(const std::string& release, const std::string& tsNum, const json& segments)
      : release_(release), tsNum_(tsNum), segments_(segments) {}

  // Adds the nodes of `items` from `first` on: segments at `level`, loops
  // one level deeper.
  [[nodiscard]] base::Error addNodes(const json& items, size_t first, int level) {
    if (!items.is_array()) return error("structure is not a list");
    for (size_t i = first; i < items.size(); ++i) {
      // A node with both members is taken as a segment, since that test comes first.
      const json& node = items[i];
      if (node.contains("segment")) {
        add(node, level, textOf(node, "req"), "", false);
      } else if (node.contains("loop")) {
        if (auto err = addLoop(node, level + 1)) return err;
      } else {
        return error("node is neither a segment nor a loop");
      }
    }
    return {};
  }

  std::vector<validstd::Segment> take() { return std::move(positions_); }

 private:
  // The loop's first segment stands for the whole loop in a path-based walk,
  // so it carries the loop's requirement and repeat. Bounded-loop headers (LS)
  // keep their own requirement: they are needed only when the loop is used.
  [[nodiscard]] base::Error addLoop(const json& loop, int level) {
    auto items = loop.find("items");
    if (items == loop.end() || !items->is_array() || items->empty() ||
        !(*items)[0].contains("segment")) {
      return error("loop does not begin with a segment");
    }
    const json& first = (*items)[0];
    std::string req = textOf(loop, "loop") == "LS" ? textOf(first, "req") : textOf(loop, "req");
    add(first, level, req, textOf(loop, "repeat"), true);
    // Starts at index 1 because the first segment has just been added; a loop of one segment adds
    // nothing more here.
    return addNodes(*items, 1, level);
  }

  void add(const json& node, int level, std::string req, std::string loopRpt, bool loopStart) {
    validstd::Segment s;
    s.TsRelease = release_;
    s.TsNum = tsNum_;
    s.SegmID = textOf(node, "segment");
    // The list size before the append gives the 1-based offset, so the record must be pushed only
    // after this.
    s.Offset = int(positions_.size()) + 1;
    if (auto seg = segments_.find(s.SegmID); seg != segments_.end()) s.Name = textOf(*seg, "name");
    s.Req = std::move(req);
    s.MaxLoop = textOf(node, "max");
    // Only the first segment of a loop gets a number; the others have 0. For segment A, loop (B,
    // C), segment D, the LoopIDs are 0, 1, 0, 0 and the levels 0, 1, 1, 0.
    s.LoopID = loopStart ? ++loops_ : 0;
    s.Level = level;
    s.LoopRpt = std::move(loopRpt);
    s.LoopStart = loopStart ? 1 : 0;
    positions_.push_back(std::move(s));
  }

  base::Error error(std::string_view what) const {
    return base::Error(fmt::format("x12db: transaction set {}: {}", tsNum_, what));
  }

  const std::string& release_;
  const std::string& tsNum_;
  const json& segments_;
  std::vector<validstd::Segment> positions_;
  int loops_ = 0;
};

}  // namespace

base::Result<std::vector<validstd::Segment>> flattenStructure(const json& structure,
                                                              const std::string& release,
                                                              const std::string& tsNum,
                                                              const json& segments) {
  Flattener flat(release, tsNum, segments);
  if (auto err = flat.addNodes(structure, 0, 0)) return base::fail(err);
  return flat.take();
}

}  // namespace x12db
