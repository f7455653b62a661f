#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Access to the shared X12 sample interchanges for tests: the folder found at
// configure time, or VEMO_SHARED_DIR when set.
namespace testdata {

inline std::string sharedDir() {
  if (const char* env = std::getenv("VEMO_SHARED_DIR"); env && *env) return env;
  return VEMO_SHARED_DEFAULT;
}

inline std::string samplesDir() { return sharedDir() + "/x12-samples"; }

/// One row of the samples index: file name and interchange/group/set counts.
struct Sample {
  std::string file;
  int isa = 0, gs = 0, st = 0;
};

/// The rows of x12-samples/index.tsv; empty when the index cannot be read.
inline std::vector<Sample> samples() {
  std::vector<Sample> out;
  std::ifstream in(samplesDir() + "/index.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    if (cols.size() < 7) continue;
    out.push_back({cols[0], std::stoi(cols[4]), std::stoi(cols[5]), std::stoi(cols[6])});
  }
  return out;
}

}  // namespace testdata
