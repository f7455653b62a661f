#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "mapping/map.h"
#include "mapping/run.h"
#include "parser/source.h"

// Small fixed maps for the matcher fuzz targets: an X12 order to flat
// records, and flat records to X12, with loops, lookups, spread columns,
// qualifiers, composites and scripts.
namespace fuzzmaps {

inline const char* const kInbound =
    "u,in,input,X12,csv,004010,850,false,,~,*,:,\n"
    "1,S,^ISA$,ISA,,0,-1,\n2,S,^GS$,GS,,0,,\n3,S,^ST$,ST,,0,-1,\n"
    "4,S,^BEG$,BEG,,0,-1,[Order]\n\"    5\",E,,BEG01,,0,,[Purpose]\n\"    6\",E,,BEG02,,0,,\n"
    "\"    7\",E,,BEG03,{{ .ToUpperCase .Input }},0,,[PO Number]\n"
    "8,S,^N1$,N1 ship,,0,,\n\"    9\",E,^ST$,N101,,0,,\n\"    10\",E,,N102,Fixed_15,0,,[Ship To]\n"
    "11,S,^(N3|N4|REF)$,Other,,0,,\n"
    "12,S,^PO1$,PO1,,0,7|99,[Line]\n\"    13\",E,,PO101,,0,,[Line No]\n\"    "
    "14\",E,,PO102,,2,,[Qty]\n"
    "\"    15\",U,,C1,,0,,[C1]\n\"    16\",U,,C2,\"{{ printf \"\"%05s\"\" .Input }}\",0,,[C2]\n"
    "17,S,^PID$,PID,,0,,\n\"    18\",E,,PID01,,0,,\n\"    "
    "19\",E,,PID02,RepeatHeaderField,0,,[Desc]\n"
    "20,S,^(CTT|SE|GE|IEA)$,Trailers,,0,,\n";

inline const char* const kOutbound =
    "u,out,output,X12,csv,004010,850,false,crlf,~,*,:,\n"
    "1,S,ST,ST,,0,-1,[ST]\n\"    2\",E,850,ST01,,0,,\n\"    "
    "3\",E,,ST02,ST_Control_Number,0,,[Ctl]\n"
    "4,S,BEG,BEG,,0,-1,[Order]\n\"    5\",E,,BEG01,,0,,[Purpose]\n\"    6\",E,,BEG03,,0,,[PO "
    "Number]\n"
    "7,S,PO1,PO1,,0,-1,[Line]\n\"    8\",E,,PO101,,0,,[Line No]\n\"    9\",U,,C1,,0,,[C1]\n"
    "\"    10\",U,,C2,\"{{ .Substitute \"\"A=1,*=2\"\" .Input }}\",0,,[C2]\n\"    "
    "11\",E,,PO103,,0,,[Qty]\n"
    "12,S,SE,SE,,0,-1,[SE]\n\"    13\",E,,SE01,SE_Count,0,,[Count]\n\"    "
    "14\",E,,SE02,ST_Control_Number,0,,\n";

inline mapping::Map load(const char* text) {
  parser::StringSource src{std::string_view(text)};
  auto m = mapping::Load(src);
  if (!m) __builtin_trap();
  return std::move(*m);
}

/// Translates the bytes after the first with the map `text`, its flat side
/// CSV or XML as the first byte says; returns the matcher's warnings. A
/// failed translation is a result like any other: only a crash is a finding.
/// The maps are made at the first call: a fuzz program uses one map text.
inline std::vector<std::string> translate(const char* text, const uint8_t* data, size_t size) {
  auto withFormat = [](const char* mapText, const char* format) {
    mapping::Map m = load(mapText);
    m.FlatFormat = format;
    return m;
  };
  static mapping::Map csv = withFormat(text, "csv");
  static mapping::Map xml = withFormat(text, "xml");
  parser::StringSource in(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  mapping::StringSink out;
  std::vector<std::string> warnings;
  base::ignoreError(
      mapping::translate(base::Context::background(), data[0] & 1 ? xml : csv, in, out, warnings),
      "a failed translation is a result");
  return warnings;
}

}  // namespace fuzzmaps
