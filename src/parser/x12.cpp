#include "parser/x12.h"

#include "parser/internal/extract.h"
#include "parser/internal/settext.h"

namespace parser {

const base::Error ErrNoX12Seps("parser: failed detect EDI X12 separators, file is too short");
const base::Error ErrNoISA("parser: file does not start with ISA");
const base::Error ErrSegmentTooLong("parser: no segment terminator within 16 MiB");

namespace {

constexpr size_t kHeaderSize = 125;
constexpr size_t kTerminatorAt = 105;
constexpr size_t kMaxLineEnd = 4;
constexpr char kEscape = '\0';

bool isLineEndByte(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

bool isBlank(std::string_view s) {
  for (char c : s) {
    if (!isLineEndByte(c)) return false;
  }
  return true;
}

}  // namespace

X12::X12(Source& in) : reader_(in) {}

bool X12::detect() {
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
  elemSep_ = (*head)[3];
  subelemSep_ = (*head)[104];
  segmSep_ = (*head)[kTerminatorAt];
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
  auto piece = reader_.readSlice(segmSep_, kMaxSegment, ErrSegmentTooLong);
  if (!piece) {
    err_ = piece.error();
    return false;
  }
  text = *piece;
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
  if (index_ > 0 && sameBytes(text.substr(0, crlfBytes_.size()), crlfBytes_)) {
    text.remove_prefix(crlfBytes_.size());
  }
  return true;
}

bool X12::Scan() {
  std::string_view text;
  if (!next(text)) return false;
  fill(text);
  return true;
}

bool X12::ScanView() {
  std::string_view text;
  if (!next(text)) return false;
  view_.Index = ++index_;
  view_.Raw = text;
  view_.Name = firstElement(text, elemSep_, subelemSep_, kEscape);
  return true;
}

void X12::fill(std::string_view text) {
  segm_.Index = ++index_;
  setText(segm_.Raw, text);
  // Every ISA header, not only the first, keeps ISA16 whole.
  bool header = text.substr(0, 3) == "ISA" &&
                sameBytes(firstElement(text, elemSep_, subelemSep_, kEscape), "ISA");
  extract(text, elemSep_, subelemSep_, kEscape, header, segm_.Elems, labels_);
  std::string_view tag =
      segm_.Elems.empty() ? std::string_view() : std::string_view(segm_.Elems[0].Text);
  setText(segm_.Name, tag);
  setText(segm_.Text, tag);
}

}  // namespace parser
