/*
 * Cuts a file into chunks of whole segments and records the envelope state at each cut. Open reads
 * the header for the framing; next then scans for terminators, reading more as needed, and passes
 * each segment to track until a cut point comes. The private cut hands the buffer over with the
 * state saved at the previous cut and copies the unread tail into the buffer for the next chunk.
 * Offsets count from the start of the current chunk.
 */
#include "valid/chunkreader.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/utf8.h"
#include "parser/x12scan.h"
#include "valid/internal/envelopefields.h"

namespace valid {
namespace {

namespace x12scan = parser::x12scan;

/// Bytes asked of the file at a time.
constexpr size_t kReadSize = size_t{256} * 1024;

/// The segment ID of a raw segment text.
std::string_view idOf(std::string_view raw, char elemSep) {
  return raw.substr(0, raw.find(elemSep));
}

/// The fields of a raw segment text, at most `want`; the count of all.
size_t fieldsOf(std::string_view raw, char elemSep, std::vector<std::string_view>& fields,
                size_t want) {
  fields.clear();
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    size_t at = raw.find(elemSep, start);
    // For the last field `at` is npos, and substr clamps the huge length to what is left. Fields
    // past `want` are still counted, so track can demand an exact number.
    if (count++ < want) fields.push_back(raw.substr(start, at - start));
    if (at == std::string_view::npos) return count;
    start = at + 1;
  }
}

}  // namespace

base::Result<ChunkReader> ChunkReader::Open(const std::string& path, size_t size) {
  ChunkReader r;
  auto fd = openInput(path);
  if (!fd) return base::fail(fd.error());
  r.fd_ = std::move(*fd);
  r.size_ = size;
  while (r.buf_.size() < base::kByteOrderMark.size() + x12scan::kHeaderSize && !r.eof_) {
    if (base::Error err = r.readMore()) return base::fail(err);
  }
  r.buf_.dropFront(byteOrderMarkSize(r.buf_.view()));
  auto framing = detectFraming(r.buf_.view());
  if (!framing) return base::fail(framing.error());
  r.framing_ = std::move(*framing);
  return r;
}

base::Error ChunkReader::readMore() {
  char* at = buf_.room(kReadSize);
  for (;;) {
    ssize_t n = ::read(fd_.get(), at, kReadSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::errnoError(errno);
    if (n == 0) eof_ = true;
    buf_.added(size_t(n));
    return {};
  }
}

bool ChunkReader::next(Chunk& out) {
  if (done_) return false;
  base::ReadBuffer spare = std::move(out.bytes);
  out = Chunk{};
  size_t segments = 0;
  for (;;) {
    size_t start = scan_;
    const char* from = buf_.data() + start;
    size_t end = buf_.view().find(framing_.SegmSep, start);
    const bool hit = end != std::string::npos;
    size_t length = (hit ? end : buf_.size()) - start;
    base::Error stop;
    // Tested before reading on, so a file without terminators stops growing the buffer once the
    // limit is passed.
    if (length > x12scan::kMaxSegment) {
      stop = ErrSegmentTooLong;
    } else if (!hit && !eof_) {
      stop = readMore();
      // Starts over at the same segment, so that `from` and the length are taken afresh from the
      // grown buffer.
      if (!stop) continue;
    }
    if (stop || !hit) {
      // The end: what follows the last terminator is no segment, and the
      // parser over the chunk drops it as the file's reader would.
      out.readError = stop;
      cut(out, stop ? start : buf_.size(), false, std::move(spare));
      out.fileEnd = true;
      done_ = true;
      return true;
    }

    std::string_view raw(from, length);
    if (!atFileStart_) raw = x12scan::cutLineEnd(raw, framing_.CrlfBytes);
    // A chunk takes at least one segment, and this test comes before track, so the saved state
    // excludes the segment that opens the next chunk. With size_ 1000, a well-formed ST at 1200
    // cuts there; with no such ST, the first segment starting at 4000 or later does.
    if (segments > 0 && start >= size_) {
      bool setStart = idOf(raw, framing_.ElemSep) == "ST" &&
                      std::count(raw.begin(), raw.end(), framing_.ElemSep) >= 2;
      if (setStart || start >= 4 * size_) {
        cut(out, start, setStart, std::move(spare));
        return true;
      }
    }
    track(raw);
    recent_[recentCount_++ % recent_.size()] = {size_t(raw.data() - buf_.data()), raw.size()};
    ++segments;
    scan_ = start + length + 1;
    atFileStart_ = false;
  }
}

void ChunkReader::cut(Chunk& out, size_t cut, bool guessed, base::ReadBuffer spare) {
  out.fileStart = nextEntry_.segmIndex == 0;
  out.guessed = nextGuessed_;
  out.entry = std::move(nextEntry_);

  size_t kept = std::min(recentCount_, recent_.size());
  // Oldest first: after 10 segments with a ring of 4, i would run from 6 to 9. This has to precede
  // the move of buf_ below, as the spans are offsets into it.
  for (size_t i = recentCount_ - kept; i < recentCount_; ++i) {
    track_.trace.add(text(recent_[i % recent_.size()]));
  }
  if (kept > 0) {
    track_.prevKind =
        kindOf(idOf(text(recent_[(recentCount_ - 1) % recent_.size()]), framing_.ElemSep));
  }
  recentCount_ = 0;
  nextEntry_ = track_;
  nextGuessed_ = guessed;

  spare.assign(buf_.view().substr(cut));
  spare.reserve(size_ + kReadSize);
  out.bytes = std::move(buf_);
  out.bytes.truncate(cut);
  buf_ = std::move(spare);
  scan_ -= cut;
}

void ChunkReader::track(std::string_view raw) {
  ++track_.segmIndex;
  if (raw.size() < 2 || (raw[0] != 'I' && raw[0] != 'G' && raw[0] != 'S')) return;
  std::string_view id = idOf(raw, framing_.ElemSep);
  std::vector<std::string_view> f;
  if (id == "ISA") {
    // An ISA needs exactly 17 fields, its ID included; on another count only segmIndex has
    // changed.
    if (fieldsOf(raw, framing_.ElemSep, f, 17) != 17) return;
    track_.isaControl = f[13];
    track_.gsCount = 0;
    track_.repetitionSep = repetitionSeparatorOf(f[11], f[12], f[16]);
  } else if (id == "GS") {
    if (fieldsOf(raw, framing_.ElemSep, f, 9) < 9) return;
    track_.tsCount = 0;
    ++track_.gsCount;
    track_.gsControl = f[6];
    track_.tsRelease = f[8];
    if (f[8].size() >= 6) track_.release = releaseCodeOf(f[8]);
  } else if (id == "ST") {
    if (fieldsOf(raw, framing_.ElemSep, f, 3) < 3) return;
    ++track_.tsCount;
    track_.tsControl = f[2];
    transactionNumberOf(f[1], track_.tsNum);
  }
}

}  // namespace valid
