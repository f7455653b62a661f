#include "valid/ediparser.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/regularfile.h"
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

EdiParser::EdiParser(EdiParser&& other) noexcept { *this = std::move(other); }

EdiParser& EdiParser::operator=(EdiParser&& other) noexcept {
  if (this == &other) return *this;
  Close();
  SegmSep = other.SegmSep;
  ElemSep = other.ElemSep;
  SubelemSep = other.SubelemSep;
  CrlfCount = other.CrlfCount;
  CrlfBytes = std::move(other.CrlfBytes);
  SegmIndex = other.SegmIndex;
  Segment = std::move(other.Segment);
  Elements = std::move(other.Elements);
  file_ = std::exchange(other.file_, nullptr);
  buf_ = std::move(other.buf_);
  pos_ = other.pos_;
  end_ = other.end_;
  eof_ = other.eof_;
  return *this;
}

EdiParser::~EdiParser() { Close(); }

void EdiParser::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

base::Result<EdiParser> EdiParser::Open(const std::string& path) {
  EdiParser p;
  // Never a link or a special file: a FIFO would block the read for good
  // and a link could lead out of the input folder.
  auto fd = base::openRegular(path, base::Links::Refuse);
  if (!fd || (p.file_ = ::fdopen(fd->get(), "rb")) == nullptr) return base::fail(ErrOpen);
  fd->release();  // the stream owns it now
  p.buf_.resize(kBufferSize);
  while (p.end_ < x12scan::kHeaderSize && !p.eof_) {
    if (base::Error err = p.fill()) return base::fail(err);
  }
  if (p.end_ < x12scan::kHeaderSize) return base::fail(ErrTooShort);
  if (base::Error err = p.detectSeparators(std::string(p.buf_.data(), x12scan::kHeaderSize))) {
    return base::fail(err);
  }
  return p;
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
  size_t n = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
  end_ += n;
  if (n == 0) {
    if (std::ferror(file_)) return base::errnoError(errno == 0 ? EIO : errno);
    eof_ = true;
  }
  return {};
}

base::Error EdiParser::ReadSegment() {
  Segment.clear();
  for (;;) {
    if (pos_ == end_) {
      if (eof_ || file_ == nullptr) return base::ErrEndOfInput;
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
