#include "parser/x12.h"

#include "base/utf8.h"
#include "parser/internal/extract.h"
#include "parser/reusetext.h"
#include "parser/x12scan.h"

namespace parser {

const base::Error ErrNoX12Seps("parser: failed detect EDI X12 separators, file is too short");
const base::Error ErrNoISA("parser: file does not start with ISA");
const base::Error ErrSegmentTooLong("parser: no segment terminator within 16 MiB");
const base::Error ErrTooManyElements("parser: segment with more than 65536 elements");

namespace {

using x12scan::kHeaderSize;
using x12scan::kTerminatorAt;
constexpr size_t kMaxLineEnd = 4;
constexpr char kEscape = '\0';

bool isLineEndByte(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// Slot lists of segments with more elements or text than this are not
// parked, so that the parked lists together stay within a few MiB (each
// string holds at most four times its text, see setText).
constexpr size_t kMaxParkedSlots = 256;
constexpr size_t kMaxParkedText = size_t{64} * 1024;

// Tags of up to four bytes packed into one number; 0 for longer ones, which
// then share one entry.
uint32_t packTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 4) return 0;
  uint32_t key = 0;
  for (char c : tag) key = key << 8 | static_cast<unsigned char>(c);
  return key;
}

bool isBlank(std::string_view s) {
  for (char c : s) {
    if (!isLineEndByte(c)) return false;
  }
  return true;
}

}  // namespace

X12::X12(Source& in) : reader_(in) {}

X12::X12(Source& in, const X12& header)
    : reader_(in),
      ready_(header.ready_),
      continued_(true),
      segmSep_(header.segmSep_),
      elemSep_(header.elemSep_),
      subelemSep_(header.subelemSep_),
      crlfBytes_(header.crlfBytes_) {}

bool X12::detect() {
  if (!started_) {
    started_ = true;
    if (base::Error e = reader_.skipPrefix(base::kByteOrderMark)) {
      err_ = e;
      return false;
    }
  }
  auto head = reader_.peek(kHeaderSize);
  if (!head) {
    err_ = head.error();
    return false;
  }
  if (head->size() < kHeaderSize) {
    err_ = ErrNoX12Seps;
    return false;
  }
  if (head->substr(0, 3) != "ISA") {
    err_ = ErrNoISA;
    return false;
  }
  x12scan::Separators seps = x12scan::separatorsOf(*head);
  segmSep_ = seps.segment;
  elemSep_ = seps.element;
  subelemSep_ = seps.subelement;
  // The line end is the run of blanks between the ISA terminator and the
  // next segment; anything else already belongs to that segment.
  crlfBytes_.clear();
  for (size_t i = kTerminatorAt + 1; i < kTerminatorAt + 1 + kMaxLineEnd; ++i) {
    char c = (*head)[i];
    if (c == segmSep_ || !isLineEndByte(c)) break;
    crlfBytes_ += c;
  }
  err_ = {};
  ready_ = true;
  return true;
}

bool X12::next(std::string_view& text) {
  if (!ready_ && !detect()) return false;
  if (err_) return false;
  if (!reader_.takeSlice(segmSep_, kMaxSegment, text)) {
    auto piece = reader_.readSlice(segmSep_, kMaxSegment, ErrSegmentTooLong);
    if (!piece) {
      err_ = piece.error();
      return false;
    }
    text = *piece;
  }
  if (text.empty()) return false;
  bool terminated = text.back() == segmSep_;
  if (terminated) {
    text.remove_suffix(1);
  } else if (isBlank(text)) {
    return false;  // trailing line breaks after the last terminator
  } else {
    // Data that ends without a terminator is still a segment: keep every
    // byte of it but the trailing line breaks.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  }
  if (index_ > 0 || continued_) text = x12scan::cutLineEnd(text, crlfBytes_);
  return true;
}

bool X12::Scan() {
  std::string_view text;
  if (!next(text)) return false;
  if (fill(text)) return true;
  err_ = ErrTooManyElements;
  return false;
}

bool X12::scanView() {
  std::string_view text;
  if (!next(text)) return false;
  view_.Index = ++index_;
  view_.Raw = text;
  view_.Name = firstElement(text, elemSep_, subelemSep_, kEscape);
  return true;
}

void X12::switchSlots(std::string_view tag) {
  uint32_t key = packTag(tag);
  size_t to = (key * 0x9E3779B1u) >> (32 - kTagSlotBits);
  if (to == current_ && tagSlots_[to].tag == key) return;
  TagSlots& parked = tagSlots_[current_];
  if (segm_.Elems.size() > kMaxParkedSlots || segm_.Raw.size() > kMaxParkedText) {
    segm_.Elems = {};
    labels_ = {};
  }
  parked.elems.swap(segm_.Elems);
  parked.labels.swap(labels_);
  // A tag that meets another one's entry takes it over with its slots: they
  // keep their labels, which `extract` replaces where they differ.
  tagSlots_[to].tag = key;
  segm_.Elems.swap(tagSlots_[to].elems);
  labels_.swap(tagSlots_[to].labels);
  current_ = to;
}

bool X12::fill(std::string_view text) {
  segm_.Index = ++index_;
  std::string_view tag = firstElement(text, elemSep_, subelemSep_, kEscape);
  switchSlots(tag);  // while Raw still holds the segment whose slots are parked
  setText(segm_.Raw, text);
  // Every ISA header, not only the first, keeps ISA16 whole.
  bool header = sameBytes(tag, "ISA");
  if (!extract(text, elemSep_, subelemSep_, kEscape, header, kMaxElements, segm_.Elems, labels_)) {
    return false;
  }
  std::string_view name =
      segm_.Elems.empty() ? std::string_view() : std::string_view(segm_.Elems[0].Text);
  setText(segm_.Name, name);
  setText(segm_.Text, name);
  return true;
}

}  // namespace parser
