#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "mapping/map.h"
#include "mapping/output.h"
#include "mapping/run.h"
#include "parser/source.h"

namespace maptest {

/// A map from its file text.
inline mapping::Map mapFrom(const std::string& text) {
  parser::StringSource src(text);
  auto m = mapping::Load(src);
  if (!m) throw std::runtime_error(m.error().text());
  return std::move(*m);
}

/// The output, warnings and error of translating `input` with `m`.
struct Translated {
  std::string out;
  std::vector<std::string> warnings;
  base::Error err;
};

inline Translated translate(mapping::Map& m, const std::string& input) {
  parser::StringSource in(input);
  mapping::StringSink sink;
  Translated t;
  t.err = mapping::translate(base::Context::background(), m, in, sink, t.warnings);
  t.out = sink.text();
  return t;
}

/// An interchange around `body` (segments ending in "~", joined by LF).
inline std::string interchange(const std::string& body) {
  std::string isa =
      "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
      "*240314*1504*U*00401*000000001*0*P*:~";
  return isa + "\nGS*PO*SENDER*RECEIVER*20240314*1504*1*X*004010~\nST*850*0001~\n" + body +
         "SE*9*0001~\nGE*1*1~\nIEA*1*000000001~\n";
}

}  // namespace maptest
