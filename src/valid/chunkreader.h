#pragma once

// Reading a file for validation in chunks: stretches of whole segments, cut
// before an ST where it can be, so that the chunks of one large file can be
// validated side by side (parallel.h).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fd.h"
#include "base/readbuffer.h"
#include "valid/ediparser.h"
#include "valid/runner.h"

namespace valid {

/// A stretch of whole segments of a file, as they stand in it (each with
/// the line end before it), and what the file has reached before it.
struct Chunk {
  base::ReadBuffer bytes;
  /// The chunk holds the file's first segment, which has no line end before it.
  bool fileStart = false;
  /// No chunk follows.
  bool fileEnd = false;
  /// The chunk begins with an ST with at least two elements (or is the
  /// file's first), and `entry` holds what the file should have reached
  /// before it as far as its envelope segments tell: the transaction set
  /// before it ended well, and its definitions and position are to be
  /// looked up from entry.release and entry.tsNum. False for a chunk that
  /// begins inside a transaction set too long for one chunk: then only the
  /// state the file really reached will do.
  bool guessed = false;
  FileState entry;
  /// The reading error right after the chunk's bytes, which ends the file.
  base::Error readError;
};

/// Reads a file in chunks of about a given size.
class ChunkReader {
 public:
  /// Opens a file as EdiParser::Open does, with its errors, to read chunks
  /// of at least `size` bytes where the file allows.
  [[nodiscard]] static base::Result<ChunkReader> Open(const std::string& path, size_t size);

  const Framing& framing() const { return framing_; }

  /// Reads the next chunk: the segments from the end of the last one up to
  /// the first ST with at least two elements that starts `size` bytes or
  /// more into the chunk, else up to the first segment that starts four
  /// times that far in, else to the end of the file. False once the file
  /// is read. The memory of out.bytes, a chunk's done with, is used again.
  [[nodiscard]] bool next(Chunk& out);

 private:
  // Where a segment's raw text (line end cut) lies in buf_.
  struct Span {
    size_t at = 0;
    size_t size = 0;
  };

  [[nodiscard]] base::Error readMore();
  /// Hands out buf_ up to `cut` as the next chunk; the rest goes on in `spare`.
  void cut(Chunk& out, size_t cut, bool guessed, base::ReadBuffer spare);
  /// Follows the envelope through one segment's raw text.
  void track(std::string_view raw);
  std::string_view text(Span s) const { return buf_.view().substr(s.at, s.size); }

  base::UniqueFd fd_;
  Framing framing_;
  size_t size_ = 0;
  base::ReadBuffer buf_;
  /// Where the next segment not yet looked at starts in buf_.
  size_t scan_ = 0;
  bool eof_ = false;
  bool done_ = false;
  bool atFileStart_ = true;
  /// The state as the envelope tells it, before the segment at scan_ (its
  /// trace brought up to date at each cut).
  FileState track_;
  /// The next chunk's entry, taken at the last cut.
  FileState nextEntry_;
  bool nextGuessed_ = true;
  /// The raw texts of the last segments since the last cut, a ring.
  std::array<Span, SegmentTrace::kSize> recent_;
  size_t recentCount_ = 0;
};

}  // namespace valid
