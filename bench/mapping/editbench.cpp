// The map editor's engine: making a map from a sample, and the preview of a
// file's first records. Prints the time of each.
//   editbench sample <standards dir> <sample.x12> <map.tmap out> [output]
//   editbench preview <map.tmap> <input> <records>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "mapping/fromsample.h"
#include "mapping/preview.h"

namespace {

// Seconds as a fraction, taken from the steady clock so that a change of the system time during a
// run cannot distort the result.
double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times only the making of the map: opening the sample comes before the clock starts, and the map
// is saved after it has been read.
int sample(const char* standards, const char* path, const char* out, const char* direction) {
  mapping::SampleOptions options;
  options.StandardsDir = standards;
  options.Direction = direction;
  parser::FileSource in;
  // The comma expression prints the error, drops fprintf's count and returns 1, the exit code for
  // a failed run.
  if (base::Error e = in.open(path)) return std::fprintf(stderr, "%s\n", e.text().c_str()), 1;
  auto start = std::chrono::steady_clock::now();
  auto made = mapping::fromSample(base::Context::background(), in, options);
  // Read before the result is checked and saved, so writing the map file does not count.
  double secs = since(start);
  if (!made) return std::fprintf(stderr, "%s\n", made.error().text().c_str()), 1;
  if (base::Error e = made->map.SaveFile(out)) {
    return std::fprintf(stderr, "%s\n", e.text().c_str()), 1;
  }
  fmt::print("map from {}: {} items in {:.3f} s\n", path, made->map.Items.size(), secs);
  return 0;
}

// Loading the map and opening the input stay outside the measured time, which covers the preview
// call alone.
int preview(const char* mapPath, const char* path, long records) {
  auto m = mapping::LoadFile(mapPath);
  if (!m) return std::fprintf(stderr, "%s\n", m.error().text().c_str()), 1;
  parser::FileSource in;
  if (base::Error e = in.open(path)) return std::fprintf(stderr, "%s\n", e.text().c_str()), 1;
  auto start = std::chrono::steady_clock::now();
  mapping::PreviewResult r =
      mapping::preview(base::Context::background(), *m, in, static_cast<size_t>(records));
  double secs = since(start);
  // A failed preview carries its error inside the result, so this check must precede the printing
  // of its counts.
  if (r.Err) return std::fprintf(stderr, "%s\n", r.Err.text().c_str()), 1;
  fmt::print("preview of {}: {} records, {} bytes in {:.4f} s\n", path, r.Records, r.Output.size(),
             secs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  // argc includes the program name and the mode: 5 means three paths, 6 adds the direction, which
  // is otherwise "input".
  if (mode == "sample" && (argc == 5 || argc == 6)) {
    return sample(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "input");
  }
  if (mode == "preview" && argc == 5) return preview(argv[2], argv[3], std::atol(argv[4]));
  std::fputs(
      "usage: editbench sample <standards dir> <sample> <map out> [input|output]\n"
      "       editbench preview <map> <input> <records>\n",
      stderr);
  return 2;
}
