#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "parser/source.h"

namespace valid {

/// Reading a segment found the end of the input.
extern const base::Error ErrEndOfInput;

/// Reads an X12 interchange one segment at a time for validation: detects
/// the separators from the fixed-length ISA header and splits each segment
/// at every element separator. A byte-order mark before the ISA is skipped.
class EdiParser {
 public:
  EdiParser() = default;
  EdiParser(const EdiParser&) = delete;
  EdiParser& operator=(const EdiParser&) = delete;
  EdiParser(EdiParser&& other) noexcept = default;
  EdiParser& operator=(EdiParser&& other) noexcept = default;
  ~EdiParser() = default;

  /// Opens a regular file (not through a link) and detects its separators.
  [[nodiscard]] static base::Result<EdiParser> Open(const std::string& path);
  /// Reads from `in`, which must outlive the parser, and detects the
  /// separators: for input that comes as a stream and is read once.
  [[nodiscard]] static base::Result<EdiParser> Read(parser::Source& in);

  /// Reads the next segment into Segment and Elements; ErrEndOfInput at the end.
  [[nodiscard]] base::Error ReadSegment();
  /// True when element i holds the sub-element separator.
  bool HasSubs(size_t i) const;
  /// Element i split at the sub-element separator when it holds one; empty otherwise.
  std::vector<std::string> Subs(size_t i) const;
  /// Closes the file.
  void Close();

  char SegmSep = '~';
  char ElemSep = '*';
  char SubelemSep = ':';
  int CrlfCount = 0;
  std::string CrlfBytes;
  int SegmIndex = 0;
  std::string Segment;
  std::vector<std::string> Elements;

 private:
  /// Reads the header and detects the separators.
  [[nodiscard]] base::Error start();
  [[nodiscard]] base::Error detectSeparators(const std::string& head);
  [[nodiscard]] base::Error fill();

  std::unique_ptr<parser::FileSource> file_;  // the file Open opened
  parser::Source* src_ = nullptr;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

/// Opens a file for validation reading (see EdiParser::Open).
[[nodiscard]] inline base::Result<EdiParser> NewEdiParser(const std::string& path) {
  return EdiParser::Open(path);
}

}  // namespace valid
