#pragma once

// parser: pull readers that turn X12, CSV and flat-XML input into segments
// of elements (this header: Segment, Element and the reader interface;
// x12.h, csv.h, flatxml.h over source.h), and the X12 scanning pieces that
// the validation reader shares (x12scan.h). It knows no standard, no
// validation and no map: the splitter and the mapper read through it.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace parser {

/// One element of a segment with its position label.
struct Element {
  std::string Name;
  std::string Text;
  /// True for every component of a composite element (X12 only).
  bool Sub = false;
  /// Component position within a composite, from 0 (X12 only).
  int SubIndex = 0;

  /// `Name`, "*" or ":" and the text in single quotes (3:1:'B'); the bare
  /// text when the element has no name.
  std::string String() const;
};

/// One segment: an ordered list of elements and its place in the stream.
struct Segment {
  int Index = 0;
  std::string Name;
  std::string Text;
  std::string Raw;
  std::vector<Element> Elems;

  /// `Raw`.
  const std::string& String() const { return Raw; }
  /// The text of element `index`, or `def` when there is no such element.
  std::string GetDefault(int index, std::string_view def) const;
  /// The text of every element in order.
  std::vector<std::string> ElemsRaw() const;
  /// A copy with the same Index, Text and elements, and empty Name and Raw.
  Segment Copy() const;
  /// Writes one line per element: segment name, element text, component
  /// position.
  void Dump(std::ostream& out) const;
  void Dump() const;
};

/// The calling pattern every reader offers: Scan until false, read Segment
/// after each true result, then Err tells a clean end from a failure.
class Reader {
 public:
  virtual ~Reader() = default;
  /// The error that ended the scan; empty after a clean end of input.
  virtual const base::Error& Err() const = 0;
  /// Advances to the next segment; false at the end or on error.
  [[nodiscard]] virtual bool Scan() = 0;
  /// The current segment, valid after Scan returned true.
  virtual const parser::Segment& Segment() const = 0;
};

/// State shared by the readers: segments produced so far, the current
/// segment and the error that ended the scan.
class Iterator : public Reader {
 public:
  const base::Error& Err() const override { return err_; }
  const parser::Segment& Segment() const override { return segm_; }

 protected:
  int index_ = 0;
  parser::Segment segm_;
  base::Error err_;
};

/// Splits segment text into labelled elements (n:k), reusing the storage of
/// `out`. Separators preceded by `escape` are text. In header mode the
/// sub-element separator does not split: it closes an element holding the
/// rest of the segment (ISA16).
void extract(std::string_view text, char elemSep, char subSep, char escape, bool header,
             std::vector<Element>& out);

}  // namespace parser
