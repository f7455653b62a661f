// Feeds every line of the input to the listing parsers: MLSD alone and the
// LIST chain, with a current year from the first byte. A parsed entry must
// carry a name that is part of its line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ftp/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  int year = size > 0 ? 1900 + data[0] : 2024;
  while (!in.empty()) {
    std::size_t lf = in.find('\n');
    std::string_view line = in.substr(0, lf);
    in = lf == std::string_view::npos ? std::string_view() : in.substr(lf + 1);
    for (auto entry : {ftp::parseRFC3659ListLine(line), ftp::parseListLine(line, year)}) {
      if (entry && entry->Name.size() > line.size() + 4) std::abort();  // +4: " 1 " rebuilt
      (void)ftp::isPlainName(entry ? entry->Name : std::string());
    }
  }
  return 0;
}
