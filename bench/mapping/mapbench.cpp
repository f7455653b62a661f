// Runs one map over one input file as the mapper task does and prints the
// input's size, the time and the throughput.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "mapping/run.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mapbench <map.tmap> <input> <output>\n");
    return 2;
  }
  auto m = mapping::LoadFile(argv[1]);
  if (!m) {
    std::fprintf(stderr, "%s\n", m.error().text().c_str());
    return 1;
  }
  auto size = std::filesystem::file_size(argv[2]);
  auto start = std::chrono::steady_clock::now();
  mapping::RunResult r = mapping::Run(base::Context::background(), *m, argv[2], argv[3]);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.Err) {
    std::fprintf(stderr, "%s\n", r.Err.text().c_str());
    for (const auto& w : r.Warnings) std::fprintf(stderr, "  %s\n", w.c_str());
    return 1;
  }
  fmt::print("{}: {:.1f} MB in {:.2f} s, {:.1f} MB/s, output {:.1f} MB\n", argv[1], size / 1e6,
             secs, size / 1e6 / secs, std::filesystem::file_size(argv[3]) / 1e6);
  return 0;
}
