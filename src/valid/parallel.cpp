#include "valid/parallel.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "valid/chunkreader.h"
#include "valid/errors.h"
#include "valid/metacache.h"
#include "valid/runner.h"

namespace valid {
namespace {

// One chunk on its way: read, validated by a worker, merged in file order.
struct Slot {
  Chunk chunk;
  bool taken = false;
  bool done = false;
  // What the worker ran from and found.
  FileState entry;
  RunRecord found;
  FileState exit;
  base::Error err;
  /// An exception the worker met, passed on to the calling thread.
  std::exception_ptr thrown;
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
base::Error validateChunk(Runner& runner, const Framing& framing, const Chunk& chunk,
                          FileState entry, RunRecord& found, int limit) {
  runner.Resume(std::move(entry), found, limit);
  EdiParser segments = EdiParser::Over(chunk.bytes, framing, chunk.fileStart);
  if (base::Error err = runner.ValidateSegments(segments)) return err;
  if (chunk.readError) return chunk.readError;
  if (chunk.fileEnd) runner.FinishFile();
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

class Pipeline {
 public:
  Pipeline(const ValidationSettings& settings, ChunkReader reader, int workers)
      : settings_(settings), reader_(std::move(reader)), workers_(workers) {
    // Workers stop at their next segment when the run ends early, whether
    // by the caller's stop or by a critical error in an earlier chunk.
    workerSettings_ = settings;
    workerSettings_.Ctx = base::Context(abort_.get_token());
  }

  base::Error run(RunRecord& record, ParallelStats& stats) {
    SetOutputSeparators(record, settings_, reader_.framing());
    std::stop_callback onStop(settings_.Ctx.token(), [this] { stopAll(); });
    std::vector<std::jthread> threads;
    // Destroyed before the threads, so that they stop before they are joined.
    struct StopOnExit {
      Pipeline* pipeline;
      ~StopOnExit() { pipeline->stopAll(); }
    } stopOnExit{this};
    threads.emplace_back([this] { readLoop(); });
    for (int i = 0; i < workers_; ++i) threads.emplace_back([this] { workLoop(); });
    return mergeLoop(record, stats);
  }

 private:
  void stopAll() {
    {
      std::lock_guard lock(mu_);
      abort_.request_stop();
    }
    cv_.notify_all();
  }

  bool stopping() const { return abort_.stop_requested(); }

  void readLoop() {
    const size_t maxInFlight = size_t(2 * workers_ + 2);
    for (;;) {
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stopping() || slots_.size() < maxInFlight; });
        if (stopping()) return;
      }
      auto slot = std::make_unique<Slot>();
      {
        std::lock_guard lock(mu_);
        if (!spares_.empty()) {
          slot->chunk.bytes = std::move(spares_.back());
          spares_.pop_back();
        }
      }
      bool more = false;
      try {
        more = reader_.next(slot->chunk);
      } catch (...) {
        // Handed on as a chunk of its own: the merger throws it in turn.
        slot->thrown = std::current_exception();
        slot->chunk.fileEnd = more = true;
      }
      bool end = !more || slot->chunk.fileEnd;
      {
        std::lock_guard lock(mu_);
        if (more) slots_.push_back(std::move(slot));
        readDone_ = end;
      }
      cv_.notify_all();
      if (end) return;
    }
  }

  void workLoop() {
    RunRecord none;
    Runner runner(workerSettings_, none);
    const int limit = allowance(settings_);
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] {
          return stopping() || (slot = untaken()) != nullptr || (readDone_ && !anyUntaken());
        });
        if (stopping() || slot == nullptr) return;
        slot->taken = true;
      }
      // A chunk that begins inside a transaction set can only be validated
      // from where the chunk before it ended: the merger does it.
      if (slot->chunk.guessed && !slot->thrown) {
        try {
          slot->entry = resolveEntry(slot->chunk, workerSettings_.Ctx);
          slot->err = validateChunk(runner, reader_.framing(), slot->chunk, slot->entry,
                                    slot->found, limit);
          slot->exit = runner.state();
        } catch (...) {
          slot->thrown = std::current_exception();
        }
      }
      {
        std::lock_guard lock(mu_);
        slot->done = true;
      }
      cv_.notify_all();
    }
  }

  Slot* untaken() const {
    for (const auto& s : slots_) {
      if (!s->taken) return s.get();
    }
    return nullptr;
  }
  bool anyUntaken() const { return untaken() != nullptr; }

  base::Error mergeLoop(RunRecord& record, ParallelStats& stats) {
    // The state the file really reached, and the runner for the chunks that
    // must be validated from it again, straight into the file's record.
    FileState reached;
    Runner again(settings_, record);
    for (;;) {
      std::unique_ptr<Slot> slot;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, settings_.Ctx.token(), [&] {
          return (!slots_.empty() && slots_.front()->done) || (readDone_ && slots_.empty());
        });
        if (settings_.Ctx.cancelled()) return ErrInterrupt;
        if (slots_.empty()) return {};
        slot = std::move(slots_.front());
        slots_.pop_front();
      }
      cv_.notify_all();
      if (slot->thrown) std::rethrow_exception(slot->thrown);
      ++stats.chunks;
      bool startedRight =
          slot->chunk.guessed && (slot->chunk.fileStart || SameBeforeSet(reached, slot->entry));
      if (startedRight && !(slot->err && base::isCancelled(slot->err))) {
        merge(record, slot->found, settings_);
        reached = std::move(slot->exit);
        if (slot->err) return slot->err;
      } else {
        if (slot->chunk.guessed) ++stats.revalidated;
        base::Error err = validateChunk(again, reader_.framing(), slot->chunk, std::move(reached),
                                        record, settings_.Limit);
        if (err) return err;
        reached = again.state();
      }
      if (slot->chunk.fileEnd) return {};
      // The reader fills the chunk's memory again, which spares the
      // kernel's page faults of fresh memory.
      std::lock_guard lock(mu_);
      spares_.push_back(std::move(slot->chunk.bytes));
    }
  }

  const ValidationSettings& settings_;
  ValidationSettings workerSettings_;
  ChunkReader reader_;
  const int workers_;

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::stop_source abort_;
  /// Chunks read and not yet merged, in file order.
  std::deque<std::unique_ptr<Slot>> slots_;
  bool readDone_ = false;
  /// Memory of merged chunks for the reader to fill again.
  std::vector<std::string> spares_;
};

int workersFromEnvironment() {
  const char* text = std::getenv("VEMOSERVER_WORKERS");
  if (text == nullptr) return 0;
  int n = 0;
  std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && end == s.data() + s.size() && n > 0 ? n : 0;
}

}  // namespace

int WorkerCount(int allowed) {
  int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  int cap = allowed > 0 ? allowed : workersFromEnvironment();
  return cap > 0 ? std::min(cores, cap) : cores;
}

base::Error ValidateInput(const ValidationSettings& settings, RunRecord& record,
                          const std::string& path, const ParallelOptions& options,
                          ParallelStats* stats) {
  struct stat st;
  bool large = ::stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) >= 2 * options.chunkSize;
  if (options.workers <= 1 || !large) return Runner(settings, record).MainValidate(path);
  auto reader = ChunkReader::Open(path, options.chunkSize);
  if (!reader) return reader.error();
  ParallelStats ignored;
  Pipeline pipeline(settings, std::move(*reader), options.workers);
  return pipeline.run(record, stats != nullptr ? *stats : ignored);
}

}  // namespace valid
