// Tool for the reader and splitter benchmarks (see run.sh):
//   x12bench gen <file> <bytes> <segments per set> [<sets>]
//                                                    generate an interchange of
//                                                    <bytes>, or of <sets> sets
//   x12bench read <file>                             read every segment and element
//   x12bench split <file> <folder>                   split into one file per set
//   x12bench floor <folder> <count> <bytes>          create, write and rename
//                                                    <count> files with plain calls
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "parser/source.h"
#include "parser/x12.h"
#include "x12split/splitter.h"

namespace {

int usage() {
  std::fputs("usage: x12bench gen|read|split|floor ...\n", stderr);
  return 2;
}

int generate(const char* path, long long bytes, int perSet, int maxSets) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  std::string head =
      "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
      "*240314*1504*^*00501*000000001*0*P*:~\n"
      "GS*PO*SENDER*RECEIVER*20240314*1504*1*X*005010~\n";
  std::fputs(head.c_str(), f);
  long long written = static_cast<long long>(head.size());
  int sets = 0;
  while (maxSets > 0 ? sets < maxSets : written < bytes) {
    ++sets;
    std::string set =
        fmt::format("ST*850*{:04d}~\nBEG*00*SA*PO{}**20240314~\n", sets % 10000, sets);
    for (int i = 0; i < perSet; ++i) {
      set += fmt::format("PO1*{}*10*EA*9.95**VP*ABC{}*UP*012345678905~\nPID*F****WIDGET:BLUE~\n",
                         i + 1, i);
    }
    set += fmt::format("SE*{}*{:04d}~\n", 2 * perSet + 3, sets % 10000);
    std::fputs(set.c_str(), f);
    written += static_cast<long long>(set.size());
  }
  std::fprintf(f, "GE*%d*1~\nIEA*1*000000001~\n", sets);
  std::fclose(f);
  std::printf("%d transaction sets\n", sets);
  return 0;
}

int read(const char* path) {
  parser::FileSource src;
  if (base::Error e = src.open(path)) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    return 1;
  }
  parser::X12 r(src);
  long long segments = 0, elements = 0;
  while (r.Scan()) {
    ++segments;
    elements += static_cast<long long>(r.Segment().Elems.size());
  }
  if (r.Err()) {
    std::fprintf(stderr, "%s\n", r.Err().text().c_str());
    return 1;
  }
  std::printf("%lld segments, %lld elements\n", segments, elements);
  return 0;
}

// Tells on stderr what the benchmark's split did not split.
struct SplitComplaints : x12split::Listener {
  void passedOver(const fsglob::Entry& entry) override {
    std::fprintf(stderr, "passed over %s\n", entry.path.c_str());
  }
  void failed(const std::string& path, const base::Error& err) override {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), err.text().c_str());
  }
};

int split(const char* path, const char* folder) {
  x12split::Splitter s;
  SplitComplaints complaints;
  auto n = s.Write(base::Context::background(), path, folder, complaints);
  if (!n) {
    std::fprintf(stderr, "%s\n", n.error().text().c_str());
    return 1;
  }
  std::printf("%d files\n", *n);
  return 0;
}

// The least any program can do to put <count> small files in place safely.
int floor(const char* folder, int count, int bytes) {
  std::string data(static_cast<size_t>(bytes), 'x');
  for (int i = 0; i < count; ++i) {
    std::string temp = fmt::format("{}/.{}.tmp", folder, i);
    std::string target = fmt::format("{}/{}.x12", folder, i);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != bytes || ::close(fd) != 0 ||
        ::rename(temp.c_str(), target.c_str()) != 0) {
      std::perror(temp.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "gen" && (argc == 5 || argc == 6)) {
    return generate(argv[2], std::atoll(argv[3]), std::atoi(argv[4]),
                    argc == 6 ? std::atoi(argv[5]) : 0);
  }
  if (cmd == "read" && argc == 3) return read(argv[2]);
  if (cmd == "split" && argc == 4) return split(argv[2], argv[3]);
  if (cmd == "floor" && argc == 5) return floor(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  return usage();
}
