#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fd.h"
#include "parser/source.h"

namespace valid {

/// A segment is longer than any reader holds (parser::x12scan::kMaxSegment).
extern const base::Error ErrSegmentTooLong;

/// The separators and the line end that an ISA header declares.
struct Framing {
  char SegmSep = '~';
  char ElemSep = '*';
  char SubelemSep = ':';
  /// Number of line-end bytes that follow each segment terminator.
  int CrlfCount = 0;
  /// Those bytes, as found after the ISA terminator.
  std::string CrlfBytes;
};

/// Opens an input file for validation: regular files only, never through a
/// link (a FIFO would block the read for good and a link could lead out of
/// the input folder); "Failed to open input file." otherwise.
[[nodiscard]] base::Result<base::UniqueFd> openInput(const std::string& path);

/// The framing the first bytes of a file declare: at least 125 bytes
/// starting with an ISA header without line breaks inside it, or the error
/// that says what is wrong.
[[nodiscard]] base::Result<Framing> detectFraming(std::string_view head);

/// The length of the UTF-8 byte-order mark that `head`, the first bytes of
/// a file, begins with (files from some Windows tools do), else 0. The mark
/// is no part of the interchange: readers skip it.
size_t byteOrderMarkSize(std::string_view head);

/// Reads an X12 interchange one segment at a time for validation: detects
/// the separators from the fixed-length ISA header and splits each segment
/// at every element separator. It reads a file or a stream (a byte-order
/// mark before the ISA skipped), or a stretch of whole segments of a file
/// held in memory.
class EdiParser : public Framing {
 public:
  EdiParser() = default;
  EdiParser(const EdiParser&) = delete;
  EdiParser& operator=(const EdiParser&) = delete;
  EdiParser(EdiParser&& other) noexcept = default;
  EdiParser& operator=(EdiParser&& other) noexcept = default;
  ~EdiParser() = default;

  /// Opens a file and detects its separators.
  [[nodiscard]] static base::Result<EdiParser> Open(const std::string& path);
  /// Reads from `in`, which must outlive the parser, and detects the
  /// separators: for input that comes as a stream and is read once.
  [[nodiscard]] static base::Result<EdiParser> Read(parser::Source& in);
  /// Reads the segments of `bytes`, a stretch of a file with this framing,
  /// which begins with the file's first segment when `fileStart` is set.
  /// `bytes` must outlive the parser.
  static EdiParser over(std::string_view bytes, const Framing& framing, bool fileStart);

  /// Reads the next segment into Segment and Elements; base::ErrEndOfInput at the end.
  [[nodiscard]] base::Error ReadSegment();
  /// True when element i holds the sub-element separator.
  bool HasSubs(size_t i) const;
  /// Element i split at the sub-element separator when it holds one; empty otherwise.
  std::vector<std::string> Subs(size_t i) const;
  /// Closes the file.
  void Close();

  int SegmIndex = 0;
  std::string Segment;
  std::vector<std::string> Elements;

 private:
  /// Reads the header and detects the separators.
  [[nodiscard]] base::Error start();
  [[nodiscard]] base::Error fill();

  std::unique_ptr<parser::FileSource> file_;  // the file Open opened
  parser::Source* src_ = nullptr;             // what fill() reads, if anything
  std::vector<char> buf_;
  /// The bytes being read: buf_'s, or the stretch in memory.
  const char* data_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  /// The next segment is the file's first: no line end before it.
  bool atFileStart_ = true;
};

/// Opens a file for validation reading (see EdiParser::Open).
[[nodiscard]] inline base::Result<EdiParser> NewEdiParser(const std::string& path) {
  return EdiParser::Open(path);
}

}  // namespace valid
