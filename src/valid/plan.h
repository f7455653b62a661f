#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "validstd/metadata.h"

namespace valid {

/// Up to seven bytes of text and its length in one number, so that short
/// texts compare and hash as integers; 0 for longer texts.
inline uint64_t packShort(std::string_view text) {
  if (text.size() > 7) return 0;
  uint64_t packed = uint64_t(text.size()) << 56;
  for (size_t i = 0; i < text.size(); ++i) packed |= uint64_t(uint8_t(text[i])) << (8 * i);
  return packed;
}

/// The allowed codes of one element as a set, with the list they came from.
/// Codes of up to seven bytes (nearly all) sit packed in an open-addressing
/// table of a power-of-two size, so a look-up is a multiply, a shift and a
/// probe or two; longer codes go to a hash set.
class CodeSet {
 public:
  explicit CodeSet(const validstd::Definitions& defs);

  const validstd::Definitions& definitions() const { return *defs_; }
  bool contains(std::string_view value) const {
    uint64_t packed = packShort(value);
    if (packed == 0) return longCodes_.count(value) != 0;
    for (size_t i = slotOf(packed);; i = (i + 1) & mask_) {
      if (shortCodes_[i] == packed) return true;
      if (shortCodes_[i] == 0) return false;
    }
  }

 private:
  size_t slotOf(uint64_t packed) const {
    return size_t((packed * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }

  const validstd::Definitions* defs_;
  std::vector<uint64_t> shortCodes_;  ///< 0 marks a free slot; at least one is free
  size_t mask_ = 0;
  int shift_ = 63;
  std::unordered_set<std::string_view> longCodes_;
};

/// How the type check treats a simple element.
enum class ValueKind { Other, Date8, Date6, Time };

/// One element position of a segment with everything its checks need.
struct ElementSlot {
  const validstd::Element* def = nullptr;
  /// A composite's components, or null for a simple element and for a
  /// composite whose components are not known.
  const std::vector<validstd::Element>* components = nullptr;
  bool composite = false;
  ValueKind kind = ValueKind::Other;
  /// The code set of a simple element, or null when it has no codes.
  const CodeSet* codes = nullptr;
  /// The code set of each component of a composite (null entries for none).
  std::vector<const CodeSet*> componentCodes;
};

/// A syntax rule with its element positions gathered.
struct RulePlan {
  const validstd::SyntaxRule* rule = nullptr;
  std::vector<int> positions;  ///< the rule's positions that are set, in order
};

/// The element definitions and syntax rules of one segment ID.
struct SegmentPlan {
  /// The segment's element definitions, or null when the segment is unknown.
  const std::vector<validstd::Element>* elements = nullptr;
  std::vector<ElementSlot> slots;
  /// Element positions (from 1) whose requirement is mandatory.
  std::vector<int> mandatory;
  std::vector<RulePlan> rules;
};

/// Where the next segment may lie from one position, resolved for matching.
struct Candidate {
  std::string_view path;
  /// The text after the path's last "/".
  std::string_view lastStep;
  /// packShort(lastStep).
  uint64_t lastStepTag = 0;
  /// The index of the first position with this path.
  int index = 0;
  /// A mandatory position that is neither the walk's origin nor one of its loops.
  bool reportMissing = false;
};

/// The definitions of one transaction set arranged for checking segment
/// after segment without building or hashing path strings: paths become
/// numbers (the index of the first position with that path), and each
/// segment ID gets its element table with code sets ready. Built once per
/// cached Metadata and shared read-only by every run.
class TransactionPlan {
 public:
  explicit TransactionPlan(std::shared_ptr<const validstd::Metadata> md);

  const validstd::Metadata& metadata() const { return *md_; }
  /// The number of the path of each position (the index of its first position).
  int pathId(int position) const { return pathIds_[size_t(position)]; }
  /// Zeroed repeat counters with their limits, by path number.
  const std::vector<validstd::RepeatCount>& initialCounters() const { return counters_; }
  /// The path number of the trailer SE's position: where a transaction set
  /// that ended well leaves the walk. -1 when the set has no SE position.
  int trailerPathId() const { return trailerPathId_; }
  /// True when the path number has repeat counters.
  bool hasCounters(int id) const { return id >= 0 && hasCounters_[size_t(id)]; }
  /// The element table of a segment ID, or null when it has neither elements nor rules.
  const SegmentPlan* segment(const std::string& segmID) const;
  /// The code set of an element ID, or null when it has no codes.
  const CodeSet* codes(const std::string& elemID) const;

  /// The walk from a position resolved into candidates; false when the walk fails.
  [[nodiscard]] bool candidates(int position, std::vector<Candidate>& out) const;
  /// The loops left when moving from one path number to another, as path
  /// numbers, each once.
  std::vector<int> exitLoops(int fromId, int toId) const;

 private:
  const CodeSet* codeSetOf(const std::string& elemID);
  ElementSlot slotOf(const validstd::Element& def);

  std::shared_ptr<const validstd::Metadata> md_;
  std::vector<int> pathIds_;
  int trailerPathId_ = -1;
  std::vector<validstd::RepeatCount> counters_;
  std::vector<bool> hasCounters_;
  /// Path numbers of the loop starts, one per position that starts a loop, in position order.
  std::vector<int> loopStarts_;
  std::unordered_map<std::string, CodeSet> codeSets_;
  std::unordered_map<std::string, SegmentPlan> segments_;
};

}  // namespace valid
