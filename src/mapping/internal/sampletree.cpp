/*
 * Gathers a sample's segments into a tree of nodes, merging repeats, so that its size follows the
 * variety of the sample and not its length. Structure turns the flat list of standard positions
 * into loops with lookup tables, and TransactionWalk keeps a stack of open loops and finds or
 * creates the node for each placed segment. Iteration numbers, drawn from a counter shared with
 * the caller, show whether a segment repeats within one pass of its loop.
 */
#include "mapping/internal/sampletree.h"

#include <algorithm>

namespace mapping::internal {

bool ElementUse::valued() const {
  return std::any_of(samples.begin(), samples.end(), [](const auto& s) { return !s.empty(); });
}

// Finds or creates: the four compared values are the node's identity, and seq advances only for a
// new node, recording first appearance. Nodes are held by pointer, so the result stays valid as
// children grows.
SampleNode* SampleNode::child(int pos, std::string_view childTag, std::string_view qual,
                              bool unknownSegment, uint64_t& seqCounter) {
  for (const auto& c : children) {
    if (c->position == pos && c->tag == childTag && c->qualifier == qual &&
        c->unknown == unknownSegment) {
      return c.get();
    }
  }
  auto made = std::make_unique<SampleNode>();
  made->tag = childTag;
  made->position = pos;
  made->qualifier = qual;
  made->unknown = unknownSegment;
  made->parent = this;
  made->seq = ++seqCounter;
  children.push_back(std::move(made));
  return children.back().get();
}

bool SampleNode::record(const parser::Segment& s) {
  bool consistent = true;
  size_t at = 0;
  for (size_t i = 1; i < s.Elems.size(); ++i) {
    const parser::Element& el = s.Elems[i];
    // A composite arrives as one entry per component, and only its first moves the position on:
    // for A*B:C*D the entries get positions 1, 2, 2, 3.
    if (!el.Sub || el.SubIndex == 0) ++at;
    if (elements.size() < at) elements.resize(at);
    ElementUse& use = elements[at - 1];
    size_t slot = el.Sub ? static_cast<size_t>(el.SubIndex) + 1 : 0;
    if (el.Sub) use.components = std::max(use.components, el.SubIndex + 1);
    if (el.Text.empty()) continue;
    if (!el.Sub) use.simple = true;
    if (use.samples.size() <= slot) use.samples.resize(slot + 1);
    // The first non-empty value is kept as the sample; later segments only fill slots still empty.
    if (use.samples[slot].empty()) use.samples[slot] = el.Text;
    // The use is kept across calls, so an element that is simple in one segment and composite in
    // another is reported as well.
    if (use.simple && use.components > 0) consistent = false;
  }
  return consistent;
}

int SampleNode::lastValued() const {
  for (size_t p = elements.size(); p > 0; --p) {
    if (elements[p - 1].valued()) return static_cast<int>(p);
  }
  return 0;
}

Structure::Structure(std::vector<validstd::Segment> segments) : positions(std::move(segments)) {
  int n = static_cast<int>(positions.size());
  parentLoop.assign(n, -1);
  // Loops still open after the last position end at n, one past it.
  loopEnd.assign(n, n);
  struct Open {
    int start;
    int level;
  };
  std::vector<Open> open;
  for (int p = 0; p < n; ++p) {
    int level = positions[p].Level;
    bool starts = positions[p].LoopStart == 1;
    // A loop start closes an open loop of its own level, as its sibling; an ordinary segment of
    // that level stays inside the loop.
    while (!open.empty() && (open.back().level > level || (starts && open.back().level >= level))) {
      loopEnd[open.back().start] = p;
      open.pop_back();
    }
    parentLoop[p] = open.empty() ? -1 : open.back().start;
    if (starts) open.push_back({p, level});
  }
  // Slot 0 lists the positions outside any loop, and slot p + 1 those directly inside the loop
  // starting at p. Positions under one tag stay in ascending order.
  members.resize(n + 1);
  for (int p = 0; p < n; ++p) members[parentLoop[p] + 1][positions[p].SegmID].push_back(p);
}

TransactionWalk::TransactionWalk(const Structure& structure, SampleNode* transaction,
                                 uint64_t& seqCounter, uint64_t& iterationCounter)
    : structure_(structure), seq_(seqCounter), iterations_(iterationCounter) {
  transaction->iteration = ++iterations_;
  frames_.push_back({-1, transaction, 0});
}

SampleNode* TransactionWalk::enter(size_t parent, int position, std::string_view qualifier) {
  // Closes the loops nested deeper than the parent before the new one is pushed. The reference f
  // must not be used after that push, which can move the frames.
  frames_.resize(parent + 1);
  Frame& f = frames_[parent];
  f.cur = position;
  SampleNode* node =
      f.node->child(position, structure_.positions[position].SegmID, qualifier, false, seq_);
  node->structuralLoop = true;
  // A fresh number for each pass makes the members' old seenInIteration values stale, so only
  // repeats within this pass count.
  node->iteration = ++iterations_;
  frames_.push_back({position, node, position});
  return node;
}

SampleNode* TransactionWalk::at(size_t frame, int position, std::string_view qualifier) {
  Frame& f = frames_[frame];
  f.cur = position;
  SampleNode* node =
      f.node->child(position, structure_.positions[position].SegmID, qualifier, false, seq_);
  // Seen before in this pass, so one record could not hold both occurrences.
  if (node->seenInIteration == f.node->iteration) node->ownRecord = true;
  node->seenInIteration = f.node->iteration;
  return node;
}

SampleNode* TransactionWalk::placeUnknown(const parser::Segment& s) {
  Frame& f = frames_.back();
  // Placed at the loop's current position, so that the segment sorts right behind the known one it
  // followed.
  SampleNode* node = f.node->child(f.cur, s.Name, "", true, seq_);
  if (node->seenInIteration == f.node->iteration) node->ownRecord = true;
  node->seenInIteration = f.node->iteration;
  return node;
}

}  // namespace mapping::internal
