#include "valid/ediparser.h"

#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "parser/reusetext.h"
#include "parser/x12scan.h"

namespace valid {
namespace {

namespace x12scan = parser::x12scan;

constexpr size_t kBufferSize = 64 * 1024;

const base::Error ErrOpen("Failed to open input file.");
const base::Error ErrTooShort("Failed detect EDI separators. File is too short.");
const base::Error ErrNoISA("File does not start with ISA.");
const base::Error ErrISACarriageReturn("File contains invalid carriage return in ISA header.");
const base::Error ErrISALineFeed("File contains invalid line feed in ISA header.");
const base::Error ErrSegmentTooLong("Segment exceeds 16777216 bytes.");
const base::Error ErrTooManyElements("Segment has more than 65536 elements.");

}  // namespace

const base::Error ErrEndOfInput("EOF");

void EdiParser::Close() {
  src_ = nullptr;
  file_.reset();
}

base::Result<EdiParser> EdiParser::Open(const std::string& path) {
  EdiParser p;
  // Never a link or a special file: a FIFO would block the read for good
  // and a link could lead out of the input folder.
  p.file_ = std::make_unique<parser::FileSource>();
  if (p.file_->open(path, base::Links::Refuse)) return base::fail(ErrOpen);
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
  // A byte-order mark before the ISA header is no part of the interchange.
  size_t bom = base::kByteOrderMark.size();
  while (end_ < bom + x12scan::kHeaderSize && !eof_) {
    if (base::Error err = fill()) return err;
  }
  if (std::string_view(buf_.data(), end_).starts_with(base::kByteOrderMark)) pos_ = bom;
  if (end_ - pos_ < x12scan::kHeaderSize) return ErrTooShort;
  return detectSeparators(std::string(buf_.data() + pos_, x12scan::kHeaderSize));
}

base::Error EdiParser::detectSeparators(const std::string& head) {
  if (head.compare(0, 3, "ISA") != 0) return ErrNoISA;
  size_t cr = head.find('\r');
  size_t lf = head.find('\n');
  if (cr != std::string::npos && cr < 104) return ErrISACarriageReturn;
  if (lf != std::string::npos && lf <= 103) return ErrISALineFeed;
  x12scan::Separators seps = x12scan::separatorsOf(head);
  SegmSep = seps.segment;
  ElemSep = seps.element;
  SubelemSep = seps.subelement;
  CrlfCount = 0;
  CrlfBytes.clear();
  for (size_t i = 106; i < 110 && head[i] != 'G'; ++i) {
    ++CrlfCount;
    CrlfBytes.push_back(head[i]);
  }
  return {};
}

// Reads more bytes after the unread ones, moving those to the front.
base::Error EdiParser::fill() {
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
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
      if (eof_ || src_ == nullptr) return ErrEndOfInput;
      pos_ = end_ = 0;
      if (base::Error err = fill()) return err;
      continue;
    }
    const char* start = buf_.data() + pos_;
    const void* hit = std::memchr(start, static_cast<unsigned char>(SegmSep), end_ - pos_);
    size_t take = hit ? static_cast<const char*>(hit) - start : end_ - pos_;
    if (Segment.size() + take > x12scan::kMaxSegment) return ErrSegmentTooLong;
    Segment.append(start, take);
    pos_ += take;
    if (hit) {
      ++pos_;
      break;
    }
  }
  if (SegmIndex > 0) {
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
    parts.emplace_back(e, from, (at == std::string::npos ? e.size() : at) - from);
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

}  // namespace valid
