// vemoedi info: separators, releases, groups, transaction sets and size of
// X12 files, read by segment tags only.
#include "info.h"

#include <fmt/format.h>

#include <cstdio>

#include "base/quote.h"
#include "cmdline.h"
#include "commands.h"
#include "inputs.h"
#include "parser/x12.h"
#include "progress.h"

namespace vemoedi {
namespace {

constexpr const char* kHelp = R"(Usage: vemoedi info FILE...

Shows for each X12 FILE, without validating it: its size, its separators and
line end, its releases (GS08) and interchange versions (ISA12), and how many
interchanges, functional groups (by GS01 and GS08), transaction sets (by
ST01) and segments it holds.

Options:
  -h, --help  show this help

A FILE of "-" reads the standard input; a pipe is read as it comes too.

Exit status: 0 when every file was read, 1 when some file is not X12 or
breaks off (the reader's message goes to the error output), 2 on a usage
error or a file that cannot be read.
)";

// Checked for a stop request once per this many segments.
constexpr std::int64_t kCancelCheckEvery = 4096;

// Counts the bytes the reader pulls, which is the file's size once it is
// read to its end, standard input included.
class CountingSource : public parser::Source {
 public:
  explicit CountingSource(parser::Source& in) : in_(in) {}
  base::Result<size_t> read(char* buf, size_t n) override {
    auto got = in_.read(buf, n);
    if (got) count_ += *got;
    return got;
  }
  std::uint64_t count() const { return count_; }

 private:
  parser::Source& in_;
  std::uint64_t count_ = 0;
};

// Element `index` of a segment's text; empty when it has fewer.
std::string_view element(std::string_view raw, char sep, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = raw.find(sep, start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  return raw.substr(start, raw.find(sep, start) - start);
}

std::string listed(const Tally& t) {
  std::string out;
  for (const auto& [key, count] : t.entries()) {
    if (!out.empty()) out += ", ";
    out += key;
  }
  return out.empty() ? "none" : out;
}

void appendTally(std::string& out, const Tally& t) {
  for (const auto& [key, count] : t.entries()) out += fmt::format("  {}: {}\n", key, count);
}

std::string shown(char c) { return base::quoted(std::string_view(&c, 1)); }

}  // namespace

base::Result<FileSummary> summarizeFile(const base::Context& ctx, const std::string& path,
                                        const std::string& label) {
  parser::FileSource src;
  if (base::Error err = src.open(path)) return base::fail(err);
  ProgressLine progress(path, label);
  return summarize(ctx, src);
}

base::Result<FileSummary> summarizeStream(const base::Context& ctx, const Input& input) {
  StreamSource src(ctx);
  if (base::Error err = src.open(input)) return base::fail(err);
  return summarize(ctx, src);
}

void Tally::add(std::string_view key) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    ++entries_[it->second].second;
    return;
  }
  index_.emplace(std::string(key), entries_.size());
  entries_.emplace_back(std::string(key), 1);
}

base::Result<FileSummary> summarize(const base::Context& ctx, parser::Source& in) {
  CountingSource counted(in);
  parser::X12 reader(counted);
  FileSummary s;
  while (reader.ScanView()) {
    if (s.segments++ % kCancelCheckEvery == 0 && ctx.cancelled()) return base::fail(ctx.err());
    std::string_view tag = reader.View().Name;
    std::string_view raw = reader.View().Raw;
    char sep = std::get<1>(reader.Separators());
    if (tag == "ST") {
      ++s.transactionSets;
      s.setKinds.add(element(raw, sep, 1));
    } else if (tag == "GS") {
      ++s.groups;
      std::string_view release = element(raw, sep, 8);
      s.releases.add(release);
      s.groupKinds.add(fmt::format("{} {}", element(raw, sep, 1), release));
    } else if (tag == "ISA") {
      ++s.interchanges;
      s.interchangeVersions.add(element(raw, sep, 12));
    }
  }
  if (reader.Err()) return base::fail(reader.Err());
  std::tie(s.segmentTerminator, s.elementSeparator, s.subElementSeparator) = reader.Separators();
  s.lineEnd = reader.Crlf();
  s.size = counted.count();
  return s;
}

std::string describe(std::string_view name, const FileSummary& s) {
  std::string out = fmt::format("File: {}\nSize: {} bytes\n", name, s.size);
  out += fmt::format("Separators: segment {}, element {}, sub-element {}, line end {}\n",
                     shown(s.segmentTerminator), shown(s.elementSeparator),
                     shown(s.subElementSeparator),
                     s.lineEnd.empty() ? "none" : base::quoted(s.lineEnd));
  out += fmt::format("Release: {} (interchange version {})\n", listed(s.releases),
                     listed(s.interchangeVersions));
  out += fmt::format("Interchanges: {}\n", s.interchanges);
  out += fmt::format("Groups: {}\n", s.groups);
  appendTally(out, s.groupKinds);
  out += fmt::format("Transaction sets: {}\n", s.transactionSets);
  appendTally(out, s.setKinds);
  out += fmt::format("Segments: {}\n", s.segments);
  return out;
}

int runInfo(const std::vector<std::string>& args, const base::Context& ctx) {
  auto parsed = parseArguments(args, {});
  if (!parsed) return usageError("info", parsed.error().text());
  if (parsed->help) {
    std::fputs(kHelp, stdout);
    return kExitOK;
  }
  if (parsed->files.empty()) return usageError("info", "no FILE to describe");
  auto inputs = checkInputs("info", parsed->files);
  if (!inputs) return kExitUsage;

  int exitCode = kExitOK;
  bool first = true;
  for (const Input& input : *inputs) {
    if (ctx.cancelled()) break;
    auto summary =
        input.stream ? summarizeStream(ctx, input) : summarizeFile(ctx, input.arg, input.arg);
    if (!summary) {
      if (base::isCancelled(summary.error())) break;
      printError(input.label() + ": " + summary.error().text());
      exitCode = kExitFailed;
      continue;
    }
    std::printf("%s%s", first ? "" : "\n", describe(input.label(), *summary).c_str());
    first = false;
  }
  return exitCode;
}

}  // namespace vemoedi
