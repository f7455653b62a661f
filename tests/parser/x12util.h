#pragma once

#include <string>
#include <vector>

#include "parser/source.h"
#include "parser/x12.h"

// Builders of small interchanges for the reader and splitter tests.
namespace testdata {

/// A fixed-width 106-byte ISA header with the given separators.
inline std::string isa(char elem = '*', char sub = ':', char term = '~', char rep = 'U') {
  std::string h =
      "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
      "*240314*1504*R*00401*000000001*0*P*S";
  for (char& c : h) {
    if (c == '*') c = elem;
  }
  h[82] = rep;
  h[104] = sub;
  return h + term;
}

/// A GS header long enough that an ISA with it reaches the 125 bytes the
/// separator detection reads.
inline std::string gs(char elem = '*') {
  std::string g = "GS*PO*SENDER*RECEIVER*20240314*1504*1*X*004010";
  for (char& c : g) {
    if (c == '*') c = elem;
  }
  return g;
}

/// The Raw text of every segment the X12 reader yields, and its final error.
struct ReadOut {
  std::vector<std::string> raws;
  base::Error err;
};

inline ReadOut readAll(parser::Source& src) {
  parser::X12 r(src);
  ReadOut out;
  while (r.Scan()) out.raws.push_back(r.Segment().Raw);
  out.err = r.Err();
  return out;
}

inline ReadOut readAll(const std::string& text) {
  parser::StringSource src(text);
  return readAll(src);
}

}  // namespace testdata
