#pragma once

// The low-level pieces of X12 scanning that both X12 readers share: the ISA
// header's layout, the bounds on one segment, the line end before a segment
// and the plain split of a segment at its element separator.
//
// Why there are two readers: the segment reader (parser::X12) feeds the
// splitter and the mapper, the validation reader (valid::EdiParser) feeds the
// validator, and the two are meant to judge input differently. Where they
// differ, and on purpose:
//
//   point                         validation reader        segment reader
//   errors                        operator sentences       "parser: ..." errors
//   line breaks inside the ISA    rejected                 accepted
//   ISA line end found up to      the byte "G"             the first non-blank
//   elements                      plain split, composites  labelled n:k, with
//                                 split on request         components and escapes
//   text after the last           dropped                  handed on as a segment
//   terminator
//
// Everything else, including which bytes before a segment are its line end,
// is decided here once for both.

#include <cstddef>
#include <string_view>

#include "parser/internal/bytescan.h"

namespace parser::x12scan {

/// Length of the fixed ISA header, terminator included.
inline constexpr size_t kHeaderSize = 125;
/// Offsets of the separators within the ISA header.
inline constexpr size_t kElemSepAt = 3;
inline constexpr size_t kSubelemSepAt = 104;
inline constexpr size_t kTerminatorAt = 105;

/// Upper bound on one segment, so that input without terminators cannot
/// exhaust memory.
inline constexpr size_t kMaxSegment = size_t(16) << 20;
/// Upper bound on the elements of one segment: each costs far more memory
/// than its separator byte, so a segment of separators could otherwise take
/// over a GB.
inline constexpr size_t kMaxElements = 65536;

/// The separators an ISA header declares.
struct Separators {
  char segment = '~';
  char element = '*';
  char subelement = ':';
};

/// The separators of a header of at least kHeaderSize bytes.
inline Separators separatorsOf(std::string_view header) {
  return {header[kTerminatorAt], header[kElemSepAt], header[kSubelemSepAt]};
}

/// True for the bytes that may pad a line end: blank and tab.
inline bool isPadding(char c) { return c == ' ' || c == '\t'; }

/// `text` without the line end before it. Every CR and LF at its start is a
/// line end, however many there are (blank lines between interchanges) and
/// whatever the ISA header had after it (some senders break lines after the
/// envelope only). A line end of blanks and tabs is cut only where it
/// repeats the one after the ISA header exactly. No other byte is cut.
inline std::string_view cutLineEnd(std::string_view text, std::string_view isaLineEnd) {
  size_t n = 0;
  while (n < text.size() && (text[n] == '\r' || text[n] == '\n')) ++n;
  text.remove_prefix(n);
  bool padding = !isaLineEnd.empty();
  for (char c : isaLineEnd) padding = padding && isPadding(c);
  if (padding && text.substr(0, isaLineEnd.size()) == isaLineEnd) {
    text.remove_prefix(isaLineEnd.size());
  }
  return text;
}

/// Calls `onElement(text)` for each piece of `segment` between element
/// separators, in order (adjacent separators give empty pieces, an empty
/// segment one empty piece); false, having stopped, when there would be
/// more than kMaxElements.
template <typename OnElement>
bool splitElements(std::string_view segment, char sep, OnElement onElement) {
  size_t count = 0;
  size_t start = 0;
  bool within = true;
  forEachByteOf(segment, sep, sep, [&](size_t at) {
    if (++count == kMaxElements) {
      within = false;
      return false;
    }
    onElement(segment.substr(start, at - start));
    start = at + 1;
    return true;
  });
  if (!within) return false;
  onElement(segment.substr(start));
  return true;
}

}  // namespace parser::x12scan
