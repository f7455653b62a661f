/*
 * Reads X12 input segment by segment, with the separators taken from the ISA header. Open and Read
 * attach a source and run start, which fills the buffer, skips a byte-order mark and detects the
 * framing; over does without that and reads memory under a framing already known. ReadSegment
 * walks data_ from pos_ to end_, calling fill when the two meet, and overwrites Segment and
 * Elements, so callers must use or copy them before the next call.
 */
#include "valid/ediparser.h"

#include <cstring>
#include <utility>

#include "base/regularfile.h"
#include "base/utf8.h"
#include "parser/reusetext.h"
#include "parser/x12scan.h"

namespace valid {
namespace {

namespace x12scan = parser::x12scan;

constexpr size_t kBufferSize = size_t{64} * 1024;

const base::Error ErrOpen("Failed to open input file.");
const base::Error ErrTooShort("Failed detect EDI separators. File is too short.");
const base::Error ErrNoISA("File does not start with ISA.");
const base::Error ErrISACarriageReturn("File contains invalid carriage return in ISA header.");
const base::Error ErrISALineFeed("File contains invalid line feed in ISA header.");
const base::Error ErrTooManyElements("Segment has more than 65536 elements.");

}  // namespace

const base::Error ErrSegmentTooLong("Segment exceeds 16777216 bytes.");

base::Result<base::UniqueFd> openInput(const std::string& path) {
  auto fd = base::openRegular(path, base::Links::Refuse);
  if (!fd) return base::fail(ErrOpen);
  return fd;
}

base::Result<Framing> detectFraming(std::string_view head) {
  if (head.size() < x12scan::kHeaderSize) return base::fail(ErrTooShort);
  head = head.substr(0, x12scan::kHeaderSize);
  if (head.substr(0, 3) != "ISA") return base::fail(ErrNoISA);
  size_t cr = head.find('\r');
  size_t lf = head.find('\n');
  if (cr != std::string_view::npos && cr < 104) return base::fail(ErrISACarriageReturn);
  if (lf != std::string_view::npos && lf <= 103) return base::fail(ErrISALineFeed);
  x12scan::Separators seps = x12scan::separatorsOf(head);
  Framing f;
  f.SegmSep = seps.segment;
  f.ElemSep = seps.element;
  f.SubelemSep = seps.subelement;
  // Index 105 holds the segment terminator; what follows it up to the G of GS is taken as the line
  // end, four bytes at most. A header followed by CR, LF and GS gives CrlfCount 2.
  for (size_t i = 106; i < 110 && head[i] != 'G'; ++i) {
    ++f.CrlfCount;
    f.CrlfBytes.push_back(head[i]);
  }
  return f;
}

size_t byteOrderMarkSize(std::string_view head) {
  return head.starts_with(base::kByteOrderMark) ? base::kByteOrderMark.size() : 0;
}

void EdiParser::Close() {
  // src_ may point to the object file_ owns, so it is cleared first. ReadSegment afterwards still
  // serves the bytes already buffered, then reports the end of input.
  src_ = nullptr;
  file_.reset();
}

base::Result<EdiParser> EdiParser::Open(const std::string& path) {
  EdiParser p;
  auto fd = openInput(path);
  if (!fd) return base::fail(fd.error());
  p.file_ = std::make_unique<parser::FileSource>();
  if (base::Error err = p.file_->adopt(std::move(*fd), path)) return base::fail(ErrOpen);
  // The source lives on the heap, so this pointer stays good when the parser is moved out.
  p.src_ = p.file_.get();
  if (base::Error err = p.start()) return base::fail(err);
  return p;
}

base::Result<EdiParser> EdiParser::Read(parser::Source& in) {
  EdiParser p;
  p.src_ = &in;
  if (base::Error err = p.start()) return base::fail(err);
  return p;
}

base::Error EdiParser::start() {
  buf_.resize(kBufferSize);
  data_ = buf_.data();
  while (end_ < base::kByteOrderMark.size() + x12scan::kHeaderSize && !eof_) {
    if (base::Error err = fill()) return err;
  }
  pos_ = byteOrderMarkSize(std::string_view(data_, end_));
  auto framing = detectFraming(std::string_view(data_ + pos_, end_ - pos_));
  if (!framing) return framing.error();
  static_cast<Framing&>(*this) = std::move(*framing);
  return {};
}

EdiParser EdiParser::over(std::string_view bytes, const Framing& framing, bool fileStart) {
  EdiParser p;
  static_cast<Framing&>(p) = framing;
  p.data_ = bytes.data();
  p.end_ = bytes.size();
  // With eof_ set, fill is never reached, which matters because there is no source and buf_ is
  // empty.
  p.eof_ = true;
  p.atFileStart_ = fileStart;
  return p;
}

// Reads more bytes after the unread ones, moving those to the front.
base::Error EdiParser::fill() {
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // The buffer must have room here, since a read of zero bytes is taken as the end of input. Both
  // callers see to it: start stops once the header is in, and ReadSegment calls with an emptied
  // buffer.
  auto n = src_->read(buf_.data() + end_, buf_.size() - end_);
  if (!n) return n.error();
  end_ += *n;
  if (*n == 0) eof_ = true;
  return {};
}

base::Error EdiParser::ReadSegment() {
  Segment.clear();
  for (;;) {
    if (pos_ == end_) {
      // Bytes after the last terminator end up here too: they sit in Segment but do not count as a
      // segment, and Elements still holds the one before.
      if (eof_ || src_ == nullptr) return base::ErrEndOfInput;
      pos_ = end_ = 0;
      if (base::Error err = fill()) return err;
      continue;
    }
    const char* start = data_ + pos_;
    const void* hit = std::memchr(start, static_cast<unsigned char>(SegmSep), end_ - pos_);
    size_t take = hit ? static_cast<const char*>(hit) - start : end_ - pos_;
    // A segment may span several fills, so the limit applies to the sum of the pieces and is
    // tested before the append.
    if (Segment.size() + take > x12scan::kMaxSegment) return ErrSegmentTooLong;
    Segment.append(start, take);
    pos_ += take;
    if (hit) {
      ++pos_;
      break;
    }
  }
  if (!atFileStart_) {
    size_t lineEnd = Segment.size() - x12scan::cutLineEnd(Segment, CrlfBytes).size();
    Segment.erase(0, lineEnd);
  }

  // Elements are assigned into the strings already there, so that a
  // caller handing the vector back (swap) keeps reading without allocating;
  // setText gives back the storage of long ones.
  size_t count = 0;
  bool within = x12scan::splitElements(Segment, ElemSep, [&](std::string_view element) {
    if (count < Elements.size()) {
      parser::setText(Elements[count], element);
    } else {
      Elements.emplace_back(element);
    }
    ++count;
  });
  if (!within) return ErrTooManyElements;
  Elements.resize(count);
  ++SegmIndex;
  atFileStart_ = false;
  return {};
}

bool EdiParser::HasSubs(size_t i) const {
  return i < Elements.size() && Elements[i].find(SubelemSep) != std::string::npos;
}

std::vector<std::string> EdiParser::Subs(size_t i) const {
  std::vector<std::string> parts;
  if (!HasSubs(i)) return parts;
  const std::string& e = Elements[i];
  size_t from = 0;
  for (;;) {
    size_t at = e.find(SubelemSep, from);
    // Empty parts are kept: with ":" as separator, "A:B::" gives "A", "B", "" and "".
    parts.emplace_back(e, from, (at == std::string::npos ? e.size() : at) - from);
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

}  // namespace valid
