// vemoedi info: separators, releases, groups, transaction sets and size of
// X12 files, read by segment tags only.
#include "info.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/inorder.h"
#include "base/quote.h"
#include "base/readbuffer.h"
#include "base/utf8.h"
#include "cmdline.h"
#include "commands.h"
#include "inputs.h"
#include "parser/x12.h"
#include "progress.h"

namespace vemoedi {
namespace {

constexpr const char* kHelp = R"(Usage: vemoedi info [--jobs N] FILE...

Shows for each X12 FILE, without validating it: its size, its separators and
line end, its releases (GS08) and interchange versions (ISA12), and how many
interchanges, functional groups (by GS01 and GS08), transaction sets (by
ST01) and segments it holds.

Options:
  --jobs N    read a large file on at most N threads (default: one per core,
              at most $VEMOSERVER_WORKERS when that is set)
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

// Counts the segments `reader` yields into `s` (separators, line end and
// size excepted); the reader's error, or the context's once it is stopped.
base::Error countSegments(const base::Context& ctx, parser::X12& reader, FileSummary& s) {
  while (reader.scanView()) {
    if (s.segments++ % kCancelCheckEvery == 0 && ctx.canceled()) return ctx.err();
    std::string_view tag = reader.view().Name;
    std::string_view raw = reader.view().Raw;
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
  return reader.Err();
}

// A stretch of the file, cut right after a segment terminator, and what was
// counted in it.
struct Stretch {
  base::ReadBuffer bytes;
  bool fileStart = false;
  /// The error of reading the file right after the stretch.
  base::Error readError;
  FileSummary counted;
  base::Error err;
};

// Reads a file in stretches of about `size` bytes: each ends with the last
// segment terminator read, or, where none comes within a segment's most
// bytes, holds them all so that its reader fails as a reader of the file
// would. The last one holds what is left, up to the end or a read error.
class StretchReader {
 public:
  StretchReader(parser::Source& in, std::string_view head, char terminator, size_t size)
      : in_(in), terminator_(terminator), size_(size) {
    buf_.assign(head);
  }

  bool next(Stretch& out) {
    if (done_) return false;
    base::ReadBuffer spare = std::move(out.bytes);
    out = Stretch{};
    out.fileStart = first_;
    first_ = false;
    // The first stretch holds the whole ISA header, which its reader detects
    // the separators from.
    const size_t minEnd = out.fileStart ? parser::x12scan::kHeaderSize : 0;
    auto usable = [minEnd](size_t at) { return at != std::string::npos && at + 1 >= minEnd; };
    size_t cut = lastTerminator(0);
    if (!usable(cut)) cut = std::string::npos;
    while (!eof_ && !out.readError &&
           (buf_.size() < size_ ||
            (cut == std::string::npos && buf_.size() <= parser::X12::kMaxSegment + size_))) {
      size_t had = buf_.size();
      size_t want = std::min(kReadSize, size_);
      auto got = in_.read(buf_.room(want), want);
      if (got) buf_.added(*got);
      if (!got) out.readError = got.error();
      if (got && *got == 0) eof_ = true;
      total_ += buf_.size() - had;
      if (size_t found = lastTerminator(had); usable(found)) cut = found;
    }
    if (eof_ || out.readError || cut == std::string::npos) {
      out.bytes = std::move(buf_);
      done_ = true;
      return true;
    }
    spare.assign(buf_.view().substr(cut + 1));
    // Room for a whole stretch at once: grown step by step, every fresh
    // stretch would be copied as it grows.
    spare.reserve(size_ + kReadSize);
    out.bytes = std::move(buf_);
    out.bytes.truncate(cut + 1);
    buf_ = std::move(spare);
    return true;
  }

  /// Bytes read after the head.
  std::uint64_t total() const { return total_; }

 private:
  static constexpr size_t kReadSize = size_t{256} * 1024;

  // Where the last terminator at or after `from` lies in buf_.
  size_t lastTerminator(size_t from) const {
    if (from >= buf_.size()) return std::string::npos;
    const void* at = ::memrchr(buf_.data() + from, terminator_, buf_.size() - from);
    return at ? size_t(static_cast<const char*>(at) - buf_.data()) : std::string::npos;
  }

  parser::Source& in_;
  base::ReadBuffer buf_;
  char terminator_;
  size_t size_;
  std::uint64_t total_ = 0;
  bool first_ = true;
  bool eof_ = false;
  bool done_ = false;
};

// summarize over a file of many stretches: one thread reads, the workers
// count, and the counts are added up in file order.
base::Result<FileSummary> summarizeInStretches(const base::Context& ctx, parser::Source& in,
                                               const valid::ParallelOptions& options,
                                               std::uint64_t fileSize) {
  // The header is read by a reader of its own, whose separators and line
  // end the stretches after the first go on with.
  // A byte-order mark is no part of the first stretch, which has a reader
  // of its own: the header is read after it.
  std::string head;
  size_t got = 0;
  for (size_t want = parser::x12scan::kHeaderSize; head.size() < want;) {
    size_t had = head.size();
    head.resize(want);
    auto n = in.read(head.data() + had, want - had);
    if (!n) return base::fail(n.error());
    head.resize(had + *n);
    got += *n;
    if (*n == 0) break;
    if (head.starts_with(base::kByteOrderMark)) {
      head.erase(0, base::kByteOrderMark.size());
    }
  }
  parser::StringSource headSource(head);
  parser::X12 header(headSource);
  if (!header.scanView()) return base::fail(header.Err());
  StretchReader stretches(in, head, std::get<0>(header.Separators()), options.chunkSize);

  FileSummary s;
  base::Error err = base::runInOrder<Stretch>(
      ctx, valid::chunkShape(options, fileSize),
      [&](Stretch& stretch) { return stretches.next(stretch); },
      [&](Stretch& stretch, int, const base::Context& workCtx) {
        parser::StringSource src(stretch.bytes.view());
        std::optional<parser::X12> reader;
        if (stretch.fileStart) {
          reader.emplace(src);
        } else {
          reader.emplace(src, header);
        }
        stretch.counted = FileSummary{};
        stretch.err = countSegments(workCtx, *reader, stretch.counted);
      },
      [&](Stretch& stretch) {
        if (stretch.err) return stretch.err;
        const FileSummary& c = stretch.counted;
        s.segments += c.segments;
        s.interchanges += c.interchanges;
        s.groups += c.groups;
        s.transactionSets += c.transactionSets;
        s.interchangeVersions.merge(c.interchangeVersions);
        s.releases.merge(c.releases);
        s.groupKinds.merge(c.groupKinds);
        s.setKinds.merge(c.setKinds);
        return stretch.readError;
      });
  if (err) return base::fail(err);
  std::tie(s.segmentTerminator, s.elementSeparator, s.subElementSeparator) = header.Separators();
  s.lineEnd = header.Crlf();
  s.size = got + stretches.total();
  return s;
}

}  // namespace

base::Result<FileSummary> summarizeFile(const base::Context& ctx, const std::string& path,
                                        const std::string& label,
                                        const valid::ParallelOptions& options) {
  parser::FileSource src;
  if (base::Error err = src.open(path)) return base::fail(err);
  ProgressLine progress(path, label);
  struct stat st;
  bool large = ::stat(path.c_str(), &st) == 0 && std::uint64_t(st.st_size) >= 2 * options.chunkSize;
  if (options.workers <= 1 || !large) return summarize(ctx, src);
  return summarizeInStretches(ctx, src, options, std::uint64_t(st.st_size));
}

base::Result<FileSummary> summarizeStream(const base::Context& ctx, const Input& input) {
  StreamSource src(ctx);
  if (base::Error err = src.open(input)) return base::fail(err);
  return summarize(ctx, src);
}

void Tally::add(std::string_view key, std::int64_t count) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    entries_[it->second].second += count;
    return;
  }
  index_.emplace(std::string(key), entries_.size());
  entries_.emplace_back(std::string(key), count);
}

void Tally::merge(const Tally& other) {
  for (const auto& [key, count] : other.entries()) add(key, count);
}

base::Result<FileSummary> summarize(const base::Context& ctx, parser::Source& in) {
  CountingSource counted(in);
  parser::X12 reader(counted);
  FileSummary s;
  if (base::Error err = countSegments(ctx, reader, s)) return base::fail(err);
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
  auto parsed = parseArguments(args, {"jobs"});
  if (!parsed) return usageError("info", parsed.error().text());
  if (parsed->help) {
    std::fputs(kHelp, stdout);
    return kExitOK;
  }
  if (parsed->files.empty()) return usageError("info", "no FILE to describe");
  auto inputs = checkInputs("info", parsed->files);
  if (!inputs) return kExitUsage;
  int jobs = 0;
  if (!jobsOption(*parsed, "info", jobs)) return kExitUsage;
  valid::ParallelOptions options;
  options.workers = valid::workerCount(jobs);

  int exitCode = kExitOK;
  bool first = true;
  for (const Input& input : *inputs) {
    if (ctx.canceled()) break;
    auto summary = input.stream ? summarizeStream(ctx, input)
                                : summarizeFile(ctx, input.arg, input.arg, options);
    if (!summary) {
      if (base::isCanceled(summary.error())) break;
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
