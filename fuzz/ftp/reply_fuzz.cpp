// Feeds the input line by line to the reply reader, as a server's control
// connection would, and takes every complete reply's text apart as the
// client does (features, passive ports, current folder).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ftp/reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  ftp::ReplyReader reader(4096);
  while (!in.empty()) {
    std::size_t lf = in.find('\n');
    std::string_view line = in.substr(0, lf);
    in = lf == std::string_view::npos ? std::string_view() : in.substr(lf + 1);
    auto done = reader.feed(line);
    if (!done) {
      reader = ftp::ReplyReader(4096);
      continue;
    }
    if (!*done) continue;
    const ftp::Reply& r = reader.reply();
    if (r.code < 0 || r.code > 999 || r.text.size() > 4096 + 65536) std::abort();
    (void)ftp::parseFeatures(r.text);
    (void)ftp::parseEPSV(r.text);
    (void)ftp::parsePASV(r.text);
    (void)ftp::parsePWD(r.text);
    (void)r.asError();
    reader = ftp::ReplyReader(4096);
  }
  return 0;
}
