// Tool for the validation benchmark (see run.sh):
//   validbench gen <template> <file> <bytes>   repeat the first transaction set
//                                              of a valid interchange until the
//                                              file has <bytes>, counts and
//                                              control numbers kept right
//   validbench run <file>                      validate the file as the validator
//                                              task does, without outputs
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "valid/metacache.h"
#include "valid/stats.h"
#include "valid/validation.h"
#include "validout/driver.h"

namespace {

int usage() {
  std::fputs("usage: validbench gen <template> <file> <bytes> | run <file>\n", stderr);
  return 2;
}

struct Interchange {
  char elem = '*';
  char term = '~';
  std::string lineEnd;
  std::vector<std::string> segments;  // without terminators and line ends
};

// Relies on the ISA being fixed width: its 106 bytes hold the element separator at index 3 and the
// segment terminator at index 105. A file that cannot be opened gives empty text, so it fails the
// same length check as a short one.
bool readTemplate(const char* path, Interchange& ic) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (text.size() < 106) return false;
  ic.elem = text[3];
  ic.term = text[105];
  size_t pos = 106;
  while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ic.lineEnd += text[pos++];
  ic.segments.push_back(text.substr(0, 105));
  while (pos < text.size()) {
    // The line end found after the ISA is taken to follow every terminator and is skipped by
    // length, not compared: with "~\r\n" the next segment starts three bytes after the end of this
    // one. Text after the last terminator is dropped.
    size_t end = text.find(ic.term, pos);
    if (end == std::string::npos) break;
    ic.segments.push_back(text.substr(pos, end - pos));
    pos = end + 1 + ic.lineEnd.size();
  }
  return true;
}

std::string id(const std::string& seg, char elem) { return seg.substr(0, seg.find(elem)); }

// Index 0 is the segment id, so field("GS*PO*A", '*', 1) gives "PO". A segment with too few
// elements gives an empty string.
std::string field(const std::string& seg, char elem, int index) {
  size_t start = 0;
  for (int i = 0; i < index && start != std::string::npos; ++i) {
    start = seg.find(elem, start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  // For the last element find returns npos; the count is then still huge and substr clamps it to
  // the end of the segment.
  return seg.substr(start, seg.find(elem, start) - start);
}

int generate(const char* templ, const char* path, long long bytes) {
  Interchange ic;
  if (!readTemplate(templ, ic)) return 1;
  // Zero can stand for "not found" because segment 0 is the ISA.
  size_t st = 0, se = 0;
  for (size_t i = 0; i < ic.segments.size(); ++i) {
    if (id(ic.segments[i], ic.elem) == "ST" && st == 0) st = i;
    if (id(ic.segments[i], ic.elem) == "SE" && st != 0) {
      se = i;
      break;
    }
  }
  if (st == 0 || se == 0) return 1;
  std::string end = std::string(1, ic.term) + ic.lineEnd;
  std::string e(1, ic.elem);
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  std::string head = ic.segments[0] + end + ic.segments[1] + end;  // ISA and GS
  std::fputs(head.c_str(), f);
  long long written = static_cast<long long>(head.size());
  // The trailers must repeat the control numbers of their headers: GS06 goes into GE02, and ISA13,
  // at its fixed offset 90, into IEA02.
  std::string gsControl = field(ic.segments[1], ic.elem, 6);
  std::string isaControl = ic.segments[0].substr(90, 9);
  // The search starts after "ST*", so the head keeps everything up to the control number:
  // "ST*837*0001*X" splits into "ST*837*" and the tail "*X", with the number between them replaced
  // for each set.
  std::string stHead = ic.segments[st].substr(0, ic.segments[st].find(ic.elem, 3) + 1);
  std::string stTail;
  if (size_t third = ic.segments[st].find(ic.elem, stHead.size()); third != std::string::npos)
    stTail = ic.segments[st].substr(third);
  long long sets = 0;
  std::string body;
  for (size_t i = st + 1; i < se; ++i) body += ic.segments[i] + end;
  // The size is tested before each set, so the file passes the target by up to one set, and the
  // trailers come on top. A target no larger than the ISA and GS gives no sets at all.
  while (written < bytes) {
    ++sets;
    std::string control = fmt::format("{:09d}", sets);
    // SE01 counts the ST and SE themselves: with st 2 and se 10 it is 9. SE02 repeats the control
    // number of ST02.
    std::string set = stHead + control + stTail + end + body + "SE" + e +
                      std::to_string(se - st + 1) + e + control + end;
    std::fputs(set.c_str(), f);
    written += static_cast<long long>(set.size());
  }
  std::string tail = "GE" + e + std::to_string(sets) + e + gsControl + end + "IEA" + e + "1" + e +
                     isaControl + end;
  std::fputs(tail.c_str(), f);
  std::fclose(f);
  std::printf("%lld sets, %zu segments each\n", sets, se - st + 1);
  return 0;
}

// The number of segment terminators in the file (the ISA's terminator is byte 106).
long long countSegments(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(106, '\0');
  if (!in.read(head.data(), 106)) return 0;
  char term = head[105];
  // Starts at one for the ISA's own terminator, which the read of the head has already consumed.
  long long count = 1;
  std::vector<char> buf(1 << 20);
  // The last, partly filled block makes read fail, so gcount decides whether there are still bytes
  // to count.
  while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
    count += std::count(buf.data(), buf.data() + in.gcount(), term);
  }
  return count;
}

// Only Execute is timed; the file size and the segment count are taken after the clock has
// stopped, so that the extra pass over the file does not distort the figures.
int run(const char* path) {
  valid::setStdDir(VEMO_STANDARDS_DIR);
  valid::Validation v;
  v.InputGlob = path;
  v.OutputFile = "{input}";
  v.Limit = 50;
  v.Trace = true;
  valid::NoopNotifier notifier;
  valid::Stats stats;
  auto start = std::chrono::steady_clock::now();
  base::Error err = valid::Execute(v, notifier, stats);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (err) {
    std::fprintf(stderr, "%s\n", err.text().c_str());
    return 1;
  }
  struct stat st;
  ::stat(path, &st);
  long long segments = countSegments(path);
  // MB means 10^6 bytes. For example, 2 s over 4,000,000 segments prints 500 ns/segment; a count
  // of zero is replaced by one to keep the division defined.
  std::printf("%.3f s, %.1f MB/s, %lld segments, %.0f ns/segment, findings %d\n", secs,
              static_cast<double>(st.st_size) / secs / 1e6, segments,
              secs * 1e9 / static_cast<double>(segments ? segments : 1), v.ItemsCount());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "gen")
    return generate(argv[2], argv[3], std::atoll(argv[4]));
  if (argc == 3 && std::string(argv[1]) == "run") return run(argv[2]);
  return usage();
}
