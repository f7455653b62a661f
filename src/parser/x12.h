#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "parser/data.h"
#include "parser/internal/bufreader.h"
#include "parser/source.h"
#include "parser/x12scan.h"

namespace parser {

/// The input holds fewer than the 125 bytes an ISA header needs.
extern const base::Error ErrNoX12Seps;
/// The input does not begin with "ISA".
extern const base::Error ErrNoISA;
/// No segment terminator within X12::kMaxSegment bytes.
extern const base::Error ErrSegmentTooLong;
/// A segment with more than X12::kMaxElements elements.
extern const base::Error ErrTooManyElements;

/// A segment seen in place, without copies: the views point into the
/// reader's buffer and hold until the reader moves on.
struct SegmentView {
  int Index = 0;
  /// The segment tag, as `Segment::Name`.
  std::string_view Name;
  /// The text without line end before it and terminator, as `Segment::Raw`.
  std::string_view Raw;
};

/// Pulls segments from an X12 interchange, taking the separators and the
/// line end from its ISA header; a byte-order mark before the ISA is
/// skipped. Streams: holds one segment at a time.
class X12 : public Iterator {
 public:
  static constexpr size_t kMaxSegment = x12scan::kMaxSegment;
  static constexpr size_t kMaxElements = x12scan::kMaxElements;

  explicit X12(Source& in);
  /// A reader of a later stretch of the stream that `header` read the ISA
  /// header of (after its first Scan): `in` starts right after a segment
  /// terminator, every segment of it has a line end before it, and the
  /// separators are header's. Index counts from the stretch's start.
  X12(Source& in, const X12& header);

  /// The first call detects the separators from the ISA header.
  [[nodiscard]] bool Scan() override;

  /// Segment terminator, element separator, sub-element separator; valid
  /// after the first Scan.
  std::tuple<char, char, char> Separators() const { return {segmSep_, elemSep_, subelemSep_}; }
  /// The bytes that follow each segment terminator; valid after the first Scan.
  std::string_view Crlf() const { return crlfBytes_; }

  /// Advances like Scan but copies nothing: `view` describes the segment
  /// until the next call, and `Segment` stays as it was. For callers that
  /// pass whole segments along or skip over most of them.
  [[nodiscard]] bool scanView();
  /// The segment the last scanView found.
  const SegmentView& view() const { return view_; }

 private:
  [[nodiscard]] bool detect();
  /// Cuts the next segment's text; false at the end or on error.
  [[nodiscard, gnu::always_inline]] inline bool next(std::string_view& text);
  /// Makes the segment of `text` current; false when it has too many
  /// elements.
  [[nodiscard]] bool fill(std::string_view text);

  /// Parks the element slots of the current segment under its tag and takes
  /// out those last used for `tag`.
  void switchSlots(std::string_view tag);

  BufReader reader_;
  /// A byte-order mark before the ISA header has been looked for.
  bool started_ = false;
  bool ready_ = false;
  /// Reads a later stretch of a stream: its first segment has a line end too.
  bool continued_ = false;
  char segmSep_ = '~';
  char elemSep_ = '*';
  char subelemSep_ = ':';
  std::string crlfBytes_;
  SegmentView view_;
  /// The labels segm_.Elems holds (see extract).
  std::vector<uint64_t> labels_;

  /// Element slots kept per segment tag. Segments of one tag mostly have
  /// the same layout, so their slots already carry the right labels, where
  /// one list shared by all tags would be cut and relabelled whenever a
  /// shorter segment follows a longer one.
  struct TagSlots {
    uint32_t tag = 0;  // packTag of the tag
    std::vector<Element> elems;
    std::vector<uint64_t> labels;
  };
  static constexpr int kTagSlotBits = 4;
  /// Entries by a hash of the tag.
  std::array<TagSlots, 1 << kTagSlotBits> tagSlots_;
  size_t current_ = 0;  // the entry segm_.Elems belongs to
};

}  // namespace parser
