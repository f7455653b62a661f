/*
 * Turns the tree of segment nodes read from a sample into a finished map. layOutMap marks siblings
 * that only their qualifiers tell apart, then flattens the tree into one ordered list. Layout
 * repeats the EDI matcher's search on that list, and giveRecords uses it with the sample's
 * neighbouring segments to decide which further nodes open a record. ItemWriter then builds the
 * named items. The steps share state through flags on the nodes (split, ownRecord, warned), so
 * their order matters and the tree is altered on the way.
 */
#include "mapping/internal/samplemap.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "mapping/internal/envelope.h"
#include "mapping/internal/naming.h"
#include "uuid/uuid.h"

namespace mapping::internal {
namespace {

// Sibling order: standard position; known segments before unknown ones
// kept after them; qualified nodes before an unqualified one, which takes
// what the qualified ones leave; then first seen.
bool comesBefore(const SampleNode* a, const SampleNode* b) {
  if (a->position != b->position) return a->position < b->position;
  if (a->unknown != b->unknown) return !a->unknown;
  // An unsplit node matches any segment with its tag, so if it came first it would take the
  // segments of its qualified siblings.
  if (a->qualifier.empty() != b->qualifier.empty()) return !a->qualifier.empty();
  return a->seq < b->seq;
}

// Siblings with the same tag at one position are told apart by their
// qualifiers.
void markSplits(SampleNode& node) {
  for (auto& c : node.children) {
    size_t like = std::count_if(node.children.begin(), node.children.end(), [&](const auto& o) {
      return o->position == c->position && o->tag == c->tag && o->unknown == c->unknown;
    });
    // The count includes the node itself, hence more than 1. For NM1 85, NM1 87 and an NM1 without
    // qualifier it is 3: the first two are split, the last stays open to any NM1.
    c->split = like > 1 && !c->qualifier.empty();
    markSplits(*c);
  }
}

void flatten(const SampleNode& node, std::vector<SampleNode*>& order) {
  // The list gets each node before its children, without the root. Only pointers are sorted; the
  // tree keeps owning the nodes.
  std::vector<SampleNode*> kids;
  for (const auto& c : node.children) kids.push_back(c.get());
  std::sort(kids.begin(), kids.end(), comesBefore);
  for (SampleNode* kid : kids) {
    order.push_back(kid);
    flatten(*kid, order);
  }
}

bool opensRecord(const SampleNode* node) { return node->structuralLoop || node->ownRecord; }

// The segment items in map order, searched as the EDI matcher searches
// them for the segment that follows another.
class Layout {
 public:
  explicit Layout(std::vector<SampleNode*> order) : order_(std::move(order)) {
    for (size_t i = 0; i < order_.size(); ++i) index_[order_[i]] = i;
  }

  const std::vector<SampleNode*>& order() const { return order_; }
  size_t indexOf(const SampleNode* node) const { return index_.at(node); }
  // Read from the node each time rather than stored, so a record given by giveRecords changes the
  // next search at once.
  bool loopStart(size_t i) const { return opensRecord(order_[i]); }

  // The item the matcher takes for a segment of `node` when it last matched
  // the item at `curr`: forward to the next loop start, back to the loop's
  // start, then the loop starts of the whole map.
  size_t find(size_t curr, const SampleNode* node) const {
    // Starts at curr itself, so a repeated segment finds its own item. The match is tested before
    // the break, so the next loop start can be found too.
    for (size_t i = curr; i < order_.size(); ++i) {
      if (matches(order_[i], node)) return i;
      if (loopStart(i) && i != curr) break;
    }
    for (size_t i = curr; i-- > 0;) {
      if (matches(order_[i], node)) return i;
      if (loopStart(i)) break;
    }
    for (size_t i = 0; i < order_.size(); ++i) {
      if (loopStart(i) && matches(order_[i], node)) return i;
    }
    return order_.size();
  }

 private:
  static bool matches(const SampleNode* item, const SampleNode* segment) {
    return item->tag == segment->tag && (!item->split || item->qualifier == segment->qualifier);
  }

  std::vector<SampleNode*> order_;
  std::unordered_map<const SampleNode*, size_t> index_;
};

// Gives a record of its own to every segment that the matcher would look
// for in the wrong place, until none is left; warns about loop starts that
// an earlier loop start of the same tag would take.
void giveRecords(const Layout& layout, const SampleTree& tree, std::vector<std::string>& warnings) {
  auto misplaced = [&](SampleNode* previous, SampleNode* node) {
    size_t curr = previous ? layout.indexOf(previous) : 0;
    size_t want = layout.indexOf(node);
    // Going back to an earlier item that opens no record counts as misplaced even when the search
    // finds it: after item 5, a segment of item 4 in the same loop is such a case.
    bool backward = previous && want < curr && !layout.loopStart(want);
    return layout.find(curr, node) != want || backward;
  };
  bool changed = true;
  // A new record start changes other searches, so the transitions are tried again after a change.
  // ownRecord is never taken back here, so each changing round uses up at least one node, and one
  // round per node plus a last quiet one is enough.
  for (size_t round = 0; changed && round <= layout.order().size(); ++round) {
    changed = false;
    for (const auto& [previous, node] : tree.transitions) {
      if (opensRecord(node) || !misplaced(previous, node)) continue;
      node->ownRecord = true;
      changed = true;
    }
  }
  for (const auto& [previous, node] : tree.transitions) {
    // Nodes still misplaced here already open a record, so a warning is all that is left to give.
    if (node->warned || !misplaced(previous, node)) continue;
    node->warned = true;
    warnings.push_back(fmt::format(
        "segment {} after {} is found as an earlier {} item of the map: its values go to that "
        "item's record",
        node->tag, previous ? previous->tag : "the start", node->tag));
  }
}

std::string recordBase(const SampleNode& node) {
  if (!node.split) return node.tag;
  std::string name = node.tag + "_";
  // The name becomes an XML tag in an xml flat file, so other characters turn into underscores.
  // NM1 with qualifier 85 gives NM1_85.
  for (char c : node.qualifier) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += alnum ? c : '_';
  }
  return name;
}

// Builds the items of the laid-out nodes.
class ItemWriter {
 public:
  ItemWriter(const SampleTree& tree, bool ediOutput) : tree_(tree), output_(ediOutput) {}

  void write(const std::vector<SampleNode*>& order, Map::ItemList& items) {
    std::unordered_map<const SampleNode*, std::string> recordNames;
    // Record names are all taken before any item is written, because fieldNameFor has to know
    // those of records further down too.
    for (const SampleNode* node : order) {
      if (opensRecord(node)) recordNames[node] = records_.take(recordBase(*node));
    }
    for (const SampleNode* node : order) {
      auto segment = item(ItemType::Segment, segmentName(*node));
      segment->Constant = tagConstant(node->tag, output_);
      segment->SampleData = node->tag;
      if (opensRecord(node)) {
        // The -1 names no item; Print and exampleLayouts skip it.
        segment->Lookups = {-1};
        segment->MappedName = recordNames[node];
        fields_.clear();
      }
      items.push_back(std::move(segment));
      elements(*node, items);
    }
  }

 private:
  std::unique_ptr<Item> item(ItemType type, std::string name) {
    auto made = std::make_unique<Item>();
    made->ID = ++lastID_;
    made->Type = type;
    made->Name = std::move(name);
    return made;
  }

  std::string segmentName(const SampleNode& node) const {
    std::string name = segmentItemName(node.tag, node.title);
    if (!node.split) return name;
    std::string qualifier = node.qualifier;
    if (!node.qualifierTitle.empty()) qualifier += " " + node.qualifierTitle;
    return fmt::format("{} [{}]", name, qualifier);
  }

  // Envelope segments, ST and SE carry the sample's values as constants and
  // the scripts of dates, times, control numbers and counts in an output map.
  bool isEnvelope(const SampleNode& node) const {
    if (node.unknown) return false;
    if (node.parent == &tree_.root) return true;
    return node.tag == "SE" && node.parent && node.parent->parent == &tree_.root;
  }

  std::string_view elementTitle(const SampleNode& node, int position, int component) const {
    if (node.parent == &tree_.root && !node.unknown) {
      if (const EnvelopeSegment* env = envelopeSegment(node.tag)) {
        size_t i = static_cast<size_t>(position - 1);
        if (i < env->elements.size()) return env->elements[i];
      }
    }
    if (!node.def || static_cast<size_t>(position) > node.def->size()) return {};
    const ElementDef& def = (*node.def)[position - 1];
    if (component > 0 && def.Composite && static_cast<size_t>(component) <= def.Components.size()) {
      return def.Components[component - 1].Name;
    }
    return def.Name;
  }

  void elements(const SampleNode& node, Map::ItemList& items) {
    bool afterComposite = false;
    // Items run to the last valued position, empty ones between included, since FindSegmentAndPos
    // derives an element's place by counting items.
    for (int p = 1; p <= node.lastValued(); ++p) {
      const ElementUse& use = node.elements[p - 1];
      if (use.components == 0) {
        items.push_back(element(node, p, 0, use));
        afterComposite = false;
        continue;
      }
      for (int k = 1; k <= use.components; ++k) {
        items.push_back(element(node, p, k, use));
        // The components of two composites in a row have no Element item between them, so -1 marks
        // where the second begins. With 2 and 3 components, the third of the five items is marked.
        if (k == 1 && afterComposite) items.back()->Spread = -1;
      }
      afterComposite = true;
    }
  }

  std::unique_ptr<Item> element(const SampleNode& node, int p, int k, const ElementUse& use) {
    std::string_view title = elementTitle(node, p, k);
    auto made = item(k > 0 ? ItemType::SubElement : ItemType::Element,
                     elementItemName(node.tag, p, k, title));
    size_t slot = static_cast<size_t>(k);
    // Slot 0 holds a simple element's value, slot k that of component k. Without a sample value
    // the item stays unmapped.
    if (slot < use.samples.size()) made->SampleData = use.samples[slot];
    if (!made->SampleData.empty()) made->MappedName = fieldNameFor(node, p, k, title);
    if (node.split && k == 0 && p == node.qualifierElem) {
      made->Constant = qualifierConstant(node.qualifier, output_);
    }
    if (output_ && isEnvelope(node) && k == 0) {
      made->Function = envelopeScript(node.tag, p);
      // A qualifier constant set above is kept. Otherwise generated values get "0" and the others
      // repeat the sample.
      if (made->Constant.empty()) {
        made->Constant = isGeneratedEnvelopeValue(node.tag, p) ? "0" : made->SampleData;
      }
    }
    return made;
  }

  std::string fieldNameFor(const SampleNode& node, int p, int k, std::string_view title) {
    std::string wanted = fieldName(title);
    // A title that yields no name is replaced by the place: SV1, element 1, component 2 gives
    // SV101_02.
    if (wanted.empty()) {
      wanted = k > 0 ? fmt::format("{}{:02}_{:02}", node.tag, p, k)
                     : fmt::format("{}{:02}", node.tag, p);
    }
    // In XML a field named like a record would be taken for one.
    if (records_.has(wanted)) wanted = node.tag + wanted;
    return fields_.take(wanted);
  }

  const SampleTree& tree_;
  bool output_;
  int lastID_ = 0;
  UniqueNames records_;
  UniqueNames fields_;
};

// A terminator ~ followed by LF gives both characters. Followed by CR LF it gives ~ alone and sets
// crlf, which the map keeps apart in Crlf. A bare LF terminator is spelled lf.
std::string segmentSeparatorText(const SampleTree& tree, bool& crlf) {
  std::string text(1, tree.segmentTerminator);
  crlf = tree.lineEnd == "\r\n";
  if (!crlf) text += tree.lineEnd;
  return text == "\n" ? "lf" : text;
}

}  // namespace

base::Result<SampleMap> layOutMap(SampleTree& tree, const SampleOptions& options) {
  bool output = options.Direction == "output";
  markSplits(tree.root);
  std::vector<SampleNode*> order;
  flatten(tree.root, order);
  Layout layout(std::move(order));
  SampleMap result;
  // Taken over first, so the reader's warnings come before those giveRecords appends.
  result.Warnings = std::move(tree.warnings);
  giveRecords(layout, tree, result.Warnings);

  Map& m = result.map;
  m.UUID = uuid::New().String();
  std::string sets = fmt::format("{}", fmt::join(tree.tsNums, "+"));
  m.Name = output ? fmt::format("{} to {}", options.FlatFormat, sets)
                  : fmt::format("{} to {}", sets, options.FlatFormat);
  m.Direction = options.Direction;
  m.EDIFormat = "X12";
  m.FlatFormat = options.FlatFormat;
  m.Release = tree.release;
  m.TsNum = fmt::format("{}", fmt::join(tree.tsNums, ","));
  bool crlf = false;
  m.SegmSep = segmentSeparatorText(tree, crlf);
  m.Crlf = crlf ? "crlf" : "";
  m.ElemSep = std::string(1, tree.elementSeparator);
  m.SubSep = std::string(1, tree.componentSeparator);
  ItemWriter writer(tree, output);
  writer.write(layout.order(), m.Items);
  m.ResetMaxID();
  return result;
}

}  // namespace mapping::internal
