#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mapping/internal/segdefs.h"
#include "parser/data.h"
#include "validstd/records.h"

namespace mapping::internal {

/// What a sample shows of one element position of a segment.
struct ElementUse {
  /// A non-empty value without components was seen.
  bool simple = false;
  /// The most components one value had (0: never a composite).
  int components = 0;
  /// The first non-empty value: [0] of the simple form, [k] of component k.
  std::vector<std::string> samples;

  bool valued() const;
};

/// One segment item of the map to be: a segment position of the standard
/// (or an envelope segment, or one the standard lacks) under one parent,
/// told apart from its siblings by a qualifier value.
struct SampleNode {
  std::string tag;
  std::string title;
  /// Order among siblings: the position in the transaction set's structure
  /// (envelope segments: their place in the interchange).
  int position = 0;
  /// Not in the standard: its items stay unnamed.
  bool unknown = false;
  /// The qualifier element's value that keys the node (empty: none), its
  /// meaning, and the element's position (0: the segment has none).
  std::string qualifier;
  std::string qualifierTitle;
  int qualifierElem = 0;
  /// The segment opens a loop of the structure.
  bool structuralLoop = false;
  /// The segment needs a record of its own (it repeats within one pass of
  /// its loop, or the matcher could not find it otherwise).
  bool ownRecord = false;
  /// Siblings at the same position differ by qualifier: the qualifier
  /// becomes a constant that tells them apart.
  bool split = false;
  /// The transaction set of an ST node, and the release code of its database.
  std::string tsNum;
  std::string release;
  const SegmentDef* def = nullptr;
  std::vector<ElementUse> elements;
  SampleNode* parent = nullptr;
  std::vector<std::unique_ptr<SampleNode>> children;
  /// Creation order, for siblings at the same position.
  uint64_t seq = 0;
  /// A loop node's current pass, and the pass of the parent in which the
  /// node was last seen.
  uint64_t iteration = 0;
  uint64_t seenInIteration = 0;
  /// A warning about the node was given.
  bool warned = false;

  /// The child at `position` with that tag and qualifier, made when missing.
  SampleNode* child(int position, std::string_view tag, std::string_view qualifier,
                    bool unknownSegment, uint64_t& seqCounter);
  /// Adds one occurrence's element values to what the node has seen; false
  /// when a position shows both a simple value and components.
  bool record(const parser::Segment& s);
  /// The last element position that has a value (0: none).
  int lastValued() const;
};

/// The positions of a transaction set with their loops: the loop that
/// directly holds each position and where each loop ends.
struct Structure {
  std::vector<validstd::Segment> positions;
  /// Index of the loop start whose loop holds a position directly; -1 for
  /// the top level.
  std::vector<int> parentLoop;
  /// For a loop start: one past its loop's last position.
  std::vector<int> loopEnd;
  /// The positions a loop holds directly, by segment ID, in order: index 0
  /// for the top level, p + 1 for the loop starting at p.
  std::vector<std::unordered_map<std::string, std::vector<int>>> members;

  explicit Structure(std::vector<validstd::Segment> segments);
};

/// Follows one transaction set's segments through its structure: each
/// segment is placed at the nearest position that may hold it (the rest of
/// the current loop, a loop nested in it, a new pass of it, then the loops
/// around it), and its node is found or made under the node of its loop.
class TransactionWalk {
 public:
  TransactionWalk(const Structure& structure, SampleNode* transaction, uint64_t& seqCounter,
                  uint64_t& iterationCounter);

  /// The node for the next segment, with `qualifierOf` giving the qualifier
  /// value of a segment at a position; null when no position may hold it.
  template <class QualifierOf>
  SampleNode* place(const parser::Segment& s, QualifierOf qualifierOf);
  /// The node for a segment the structure does not know, kept in the
  /// current loop after the last placed segment.
  SampleNode* placeUnknown(const parser::Segment& s);

 private:
  struct Frame {
    int loop;  // -1: the transaction's top level
    SampleNode* node;
    int cur;
  };
  /// A new pass of the loop starting at `position`, inside frame `parent`.
  SampleNode* enter(size_t parent, int position, std::string_view qualifier);
  /// A segment that is not a loop start, in frame `frame`.
  SampleNode* at(size_t frame, int position, std::string_view qualifier);

  const Structure& structure_;
  std::vector<Frame> frames_;
  uint64_t& seq_;
  uint64_t& iterations_;
};

template <class QualifierOf>
SampleNode* TransactionWalk::place(const parser::Segment& s, QualifierOf qualifierOf) {
  const auto& positions = structure_.positions;
  for (size_t d = frames_.size(); d-- > 0;) {
    Frame& f = frames_[d];
    const auto& byTag = structure_.members[f.loop + 1];
    if (auto it = byTag.find(s.Name); it != byTag.end()) {
      auto next = std::lower_bound(it->second.begin(), it->second.end(), f.cur);
      if (next != it->second.end()) {
        int p = *next;
        frames_.resize(d + 1);
        if (positions[p].LoopStart == 1) return enter(d, p, qualifierOf(p));
        return at(d, p, qualifierOf(p));
      }
    }
    if (f.loop >= 0 && positions[f.loop].SegmID == s.Name && d > 0) {
      int p = f.loop;
      frames_.resize(d);
      return enter(d - 1, p, qualifierOf(p));
    }
  }
  return nullptr;
}

}  // namespace mapping::internal
