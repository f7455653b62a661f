/*
 * Names each output and gathers its segments in memory before they reach the staged file. Opening
 * ties the file to a batch, writes collect in the buffer, and closing flushes the rest and gives
 * the file away. A failed write comes back to the caller from whichever call caused the flush,
 * which may be a later one than the call that supplied the bytes.
 */
#include "x12split/outfile.h"

#include <fmt/format.h>

#include <utility>

#include "base/timefmt.h"
#include "fsglob/path.h"

namespace x12split {
namespace {

constexpr size_t kBufferSize = size_t{64} * 1024;

}  // namespace

std::string mangleFile(std::string_view inputPath, std::string_view outDir, int number,
                       std::chrono::system_clock::time_point now) {
  auto slash = inputPath.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "" : inputPath.substr(0, slash);
  std::string_view name = fsglob::base(inputPath);
  // The last dot splits the name: "a.b.x12" gives "a.b" and ".x12". Without a dot, npos makes the
  // first substr take the whole name.
  auto dot = name.rfind('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
  base::LocalTime t(now);
  std::string file =
      fmt::format("{}_{}{}-{}_split{}", number, base, t.date("-"), t.time12("-"), ext);
  return fsglob::join(outDir.empty() ? dir : outDir, file);
}

base::Error OutputFile::open(base::OutputBatch& batch, const std::string& target) {
  if (base::Error e = batch.open(file_, target)) return e;
  buf_.clear();
  buf_.reserve(kBufferSize);
  return {};
}

base::Error OutputFile::flush() {
  base::Error e = file_.write(buf_);
  // Emptied on failure as well, so bytes from a failed write are not sent again by a later flush.
  buf_.clear();
  return e;
}

// The braces select the initializer_list overload; passing plain `data` would call this function
// again without end.
base::Error OutputFile::write(std::string_view data) { return write({data}); }

base::Error OutputFile::write(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  // With 65,000 bytes held, 1,000 more would pass 65,536, so the old bytes go out first. Pieces
  // larger than the whole buffer are still appended, then flushed below.
  if (buf_.size() + size > kBufferSize) {
    if (base::Error e = flush()) return e;
  }
  for (std::string_view p : pieces) buf_.append(p);
  if (buf_.size() >= kBufferSize) return flush();
  return {};
}

base::Result<base::AtomicFile> OutputFile::Close() {
  if (!file_.isOpen()) return base::fail("x12split: close of a file that is not open");
  // The last bytes may fail to reach the file; discarding it then keeps a cut interchange out of
  // the batch.
  if (base::Error e = flush()) {
    file_.discard();
    return base::fail(e);
  }
  return std::move(file_);
}

base::Result<OutputFile> newOutputFile(base::OutputBatch& batch, std::string_view inputPath,
                                       std::string_view outDir, int number) {
  OutputFile out;
  auto now = std::chrono::system_clock::now();
  if (base::Error e = out.open(batch, mangleFile(inputPath, outDir, number, now))) {
    return base::fail(e);
  }
  return out;
}

base::Error writeSegment(OutputFile& out, std::string_view text, char terminator,
                         std::string_view crlf) {
  return out.write({text, std::string_view(&terminator, 1), crlf});
}

}  // namespace x12split
