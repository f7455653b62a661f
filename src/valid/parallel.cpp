#include "valid/parallel.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "base/inorder.h"
#include "valid/chunkreader.h"
#include "valid/errors.h"
#include "valid/metacache.h"
#include "valid/runner.h"

namespace valid {
namespace {

// One chunk on its way: read, validated by a worker, merged in file order.
struct Slot {
  Chunk chunk;
  // What the worker ran from and found.
  FileState entry;
  RunRecord found;
  FileState exit;
  base::Error err;
};

// The findings a worker keeps of one chunk: as many as the file's record
// can still take from it. Without Unique that is Limit; with it, a chunk's
// findings have keys of their own, of which at most Limit were kept before
// it, so 2 * Limit of them always reach as far as the file needs.
int allowance(const ValidationSettings& s) {
  int64_t n = s.Unique ? int64_t(s.Limit) * 2 : int64_t(s.Limit);
  return int(std::min<int64_t>(n, std::numeric_limits<int>::max()));
}

// The state a guessed chunk starts from: the envelope's part as the reader
// followed it, and the definitions and position that the set before it
// left when it ended well, at its trailer SE.
FileState resolveEntry(const Chunk& chunk, const base::Context& ctx) {
  FileState entry = chunk.entry;
  if (chunk.fileStart || entry.release.empty()) return entry;
  auto meta = LoadMetadata(entry.release, entry.tsNum, ctx);
  if (!meta || !meta->plan) return entry;
  entry.metaKey = metadataKey(entry.release, entry.tsNum);
  entry.meta = std::move(*meta);
  int trailer = entry.meta.plan->trailerPathId();
  if (trailer >= 0) {
    entry.pathIndex = entry.currPathId = trailer;
    entry.currPath = entry.meta.defs->XPaths[size_t(trailer)];
  }
  return entry;
}

// Validates one chunk with `runner` from `entry` into `found`; the error
// that ends the file within it, if any.
base::Error validateChunk(FileValidator& runner, const Framing& framing, const Chunk& chunk,
                          FileState entry, RunRecord& found, int limit) {
  runner.resume(std::move(entry), found, limit);
  EdiParser segments = EdiParser::over(chunk.bytes.view(), framing, chunk.fileStart);
  if (base::Error err = runner.validateSegments(segments)) return err;
  if (chunk.readError) return chunk.readError;
  if (chunk.fileEnd) runner.finishFile();
  return {};
}

// Adds what a worker found in one chunk to the file's record, as if the
// file's runner had found it there.
void merge(RunRecord& record, RunRecord& found, const ValidationSettings& s) {
  size_t offset = record.envelope.size();
  for (SegmentData& copy : found.envelope) record.envelope.push_back(std::move(copy));
  for (size_t i : found.envelopeErr) record.envelopeErr.insert(i + offset);
  record.hasEnvelopeErr = record.hasEnvelopeErr || found.hasEnvelopeErr;
  for (ReportItem& item : found.items) {
    if (record.seq >= s.Limit) break;
    record.keep(std::move(item), s.Unique, s.Limit);
  }
}

// Takes the validated chunks in file order into the file's record.
class Merger {
 public:
  Merger(const ValidationSettings& settings, RunRecord& record, const Framing& framing,
         ParallelStats& stats)
      : settings_(settings),
        record_(record),
        framing_(framing),
        stats_(stats),
        again_(settings, record) {}

  base::Error take(Slot& slot) {
    ++stats_.chunks;
    bool startedRight =
        slot.chunk.guessed && (slot.chunk.fileStart || sameBeforeSet(reached_, slot.entry));
    if (startedRight && !(slot.err && base::isCanceled(slot.err))) {
      merge(record_, slot.found, settings_);
      reached_ = std::move(slot.exit);
      return slot.err;
    }
    // Validated again from where the file really is, straight into its record.
    if (slot.chunk.guessed) ++stats_.revalidated;
    base::Error err =
        validateChunk(again_, framing_, slot.chunk, std::move(reached_), record_, settings_.Limit);
    reached_ = again_.state();
    return err;
  }

 private:
  const ValidationSettings& settings_;
  RunRecord& record_;
  const Framing& framing_;
  ParallelStats& stats_;
  /// The state the file really reached.
  FileState reached_;
  FileValidator again_;
};

// A worker's runner, made on its thread the first time: it keeps what it
// worked out per transaction set kind from one chunk to the next.
struct Worker {
  ValidationSettings settings;
  RunRecord none;
  std::unique_ptr<FileValidator> runner;
};

base::Error validateInChunks(const ValidationSettings& settings, RunRecord& record,
                             ChunkReader& reader, base::InOrderShape shape, ParallelStats& stats) {
  setOutputSeparators(record, settings, reader.framing());
  const int limit = allowance(settings);
  std::vector<Worker> pool(static_cast<size_t>(shape.workers));
  Merger merger(settings, record, reader.framing(), stats);

  base::Error err = base::runInOrder<Slot>(
      settings.Ctx, shape,
      [&](Slot& slot) {
        slot.found = RunRecord();
        slot.entry = slot.exit = FileState();
        slot.err = {};
        return reader.next(slot.chunk);
      },
      [&](Slot& slot, int index, const base::Context& workCtx) {
        // A chunk that begins inside a transaction set can only be
        // validated from where the chunk before it ended: the merger does it.
        if (!slot.chunk.guessed) return;
        Worker& w = pool[size_t(index)];
        if (!w.runner) {
          // Stops when the run ends early: by a stop, or by a critical
          // error in an earlier chunk.
          w.settings = settings;
          w.settings.Ctx = workCtx;
          w.runner = std::make_unique<FileValidator>(w.settings, w.none);
        }
        slot.entry = resolveEntry(slot.chunk, workCtx);
        slot.err =
            validateChunk(*w.runner, reader.framing(), slot.chunk, slot.entry, slot.found, limit);
        slot.exit = w.runner->state();
      },
      [&](Slot& slot) { return merger.take(slot); });
  return err.is(base::ContextCanceled) ? ErrInterrupt : err;
}

/// The bytes of the chunks on their way at once, whatever the number of
/// workers: about 24 chunks of the usual size.
constexpr uint64_t kBytesOnTheirWay = uint64_t(24) << 20;

int workersFromEnvironment() {
  const char* text = std::getenv("VEMOSERVER_WORKERS");
  if (text == nullptr) return 0;
  int n = 0;
  std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && end == s.data() + s.size() && n > 0 ? n : 0;
}

}  // namespace

base::InOrderShape chunkShape(const ParallelOptions& options, uint64_t fileSize) {
  const uint64_t chunk = std::max<uint64_t>(1, options.chunkSize);
  const uint64_t chunks = std::max<uint64_t>(1, fileSize / chunk);
  const uint64_t room = std::max<uint64_t>(2, kBytesOnTheirWay / chunk);
  uint64_t workers = std::min({uint64_t(std::max(1, options.workers)), chunks, room});
  return {int(workers), size_t(std::min(2 * workers + 2, room))};
}

int usableCores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

int workerCount(int allowed) {
  int cores = usableCores();
  int cap = allowed > 0 ? allowed : workersFromEnvironment();
  return cap > 0 ? std::min(cores, cap) : cores;
}

base::Error validateInput(const ValidationSettings& settings, RunRecord& record,
                          const std::string& path, const ParallelOptions& options,
                          ParallelStats* stats) {
  struct stat st;
  bool large = ::stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) >= 2 * options.chunkSize;
  if (options.workers <= 1 || !large) return FileValidator(settings, record).MainValidate(path);
  auto reader = ChunkReader::Open(path, options.chunkSize);
  if (!reader) return reader.error();
  ParallelStats ignored;
  return validateInChunks(settings, record, *reader, chunkShape(options, uint64_t(st.st_size)),
                          stats != nullptr ? *stats : ignored);
}

}  // namespace valid
