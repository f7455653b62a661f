/*
 * Helpers that locate and read the test data and cut an interchange into segments and fields.
 * Separators come from the data itself, so the bytes must arrive unaltered from readFile.
 */
#include "x12sample.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace validstd_test {
namespace {

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

Fields splitFields(const std::string& segment, char separator) {
  Fields fields;
  size_t start = 0;
  for (;;) {
    size_t end = segment.find(separator, start);
    // Without a further separator the count is huge and substr stops at the end of the text. Empty
    // fields are kept so that positions hold: N1**X gives N1, an empty field and X.
    fields.push_back(segment.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

}  // namespace

std::vector<Fields> splitInterchange(const std::string& data) {
  std::vector<Fields> segments;
  // Byte 105 must exist before it is read; shorter data gives no segments.
  if (data.size() < 106) return segments;
  const char elementSep = data[3];
  const char terminator = data[105];
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find(terminator, start);
    std::string segment = trim(data.substr(start, end - start));
    if (!segment.empty()) segments.push_back(splitFields(segment, elementSep));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return segments;
}

std::string sharedDir() {
  const char* env = std::getenv("VEMO_SHARED_DIR");
  // A variable that is set but empty counts as unset.
  return env && *env ? env : VEMO_SHARED_DIR_DEFAULT;
}

std::string standardsDir() { return VEMO_STANDARDS_DIR; }

std::string readFile(const std::string& path) {
  // Binary mode keeps line ends as stored, so byte offsets stay true.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace validstd_test
