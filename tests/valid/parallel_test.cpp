// A file validated in chunks on several threads against the same file
// validated by one runner: the run records (findings, envelope copies and
// their marks) and the errors must be the same, whatever the input.
#include "valid/parallel.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/x12gen.h"
#include "valid/errors.h"
#include "valid/metacache.h"
#include "valid/runner.h"
#include "x12fixture.h"

namespace valid {
namespace {

namespace fs = std::filesystem;
using valid_test::TempDir;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything a run leaves in its record, one line per fact.
std::string dump(const RunRecord& r, const base::Error& err) {
  std::string out = fmt::format("error: {}\nseparators: {} {} {}\nseq: {}\n", err.text(), r.segTerm,
                                r.eleTerm, r.subeleTerm, r.seq);
  for (const ReportItem& i : r.items) {
    out += fmt::format("item {} {} {} [{} {} {}] {} {} {}/{} {} [{}] [{}] {} [{}]\n", i.Seq,
                       i.UniqueId, i.ErrCode, i.IsaControl, i.GsControl, i.StControl, i.SegmId,
                       i.CurrPath, i.SegmIndex, i.SegmIndexST, i.Msg, i.Value,
                       fmt::join(i.Expected, " "), i.SegmText, fmt::join(i.Trace, "|"));
  }
  for (size_t i = 0; i < r.envelope.size(); ++i) {
    out += fmt::format("envelope {}{} {}\n", i, r.envelopeErr.count(i) ? " marked" : "",
                       fmt::join(r.envelope[i], "*"));
  }
  std::vector<std::string> keys(r.uniqueSet.begin(), r.uniqueSet.end());
  std::sort(keys.begin(), keys.end());
  out += fmt::format("hasEnvelopeErr: {}\nkeys: {}\n", r.hasEnvelopeErr, fmt::join(keys, " "));
  return out;
}

std::string sequential(const ValidationSettings& s, const std::string& path) {
  RunRecord r = RunRecord::fresh();
  base::Error err = FileValidator(s, r).MainValidate(path);
  return dump(r, err);
}

std::string inChunks(const ValidationSettings& s, const std::string& path, size_t chunkSize,
                     int workers = 3, ParallelStats* stats = nullptr) {
  RunRecord r = RunRecord::fresh();
  base::Error err = validateInput(s, r, path, {workers, chunkSize}, stats);
  return dump(r, err);
}

// The settings a file is validated with: the task's, and those that change
// which findings are kept and which envelope copies.
std::vector<std::pair<std::string, ValidationSettings>> settingsVariants() {
  std::vector<std::pair<std::string, ValidationSettings>> out;
  ValidationSettings task;
  task.Limit = 50;
  task.Trace = true;
  out.emplace_back("task", task);
  ValidationSettings unique = task;
  unique.Unique = true;
  unique.Limit = 3;
  out.emplace_back("unique, limit 3", unique);
  ValidationSettings acks = task;
  acks.Limit = 100000;
  acks.Out997 = true;
  acks.excl = {"REF", "N1", "SE"};
  out.emplace_back("997, no limit, excluded REF N1 SE", acks);
  return out;
}

std::vector<fs::path> samples() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(valid_test::sharedDir()) / "x12-samples")) {
    if (e.path().extension() == ".x12") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Chunk sizes of one byte cut before every ST and, inside transaction sets,
// before nearly every segment; larger ones give chunks of several sets.
TEST(Parallel, EverySampleAsTheSequentialRun) {
  auto files = samples();
  ASSERT_GT(files.size(), 50u);
  for (const auto& [name, settings] : settingsVariants()) {
    for (const fs::path& file : files) {
      std::string want = sequential(settings, file);
      for (size_t chunk : {size_t(1), size_t(300), size_t(4000)}) {
        EXPECT_EQ(inChunks(settings, file, chunk), want)
            << file.filename() << ", " << name << ", chunks of " << chunk;
      }
    }
  }
}

// One change to a sample's segments, at a place and of a kind drawn from
// `rng`: what breaks envelopes, positions and counts across chunks.
std::string mutate(const std::string& x12, std::mt19937& rng) {
  const char term = x12.at(105);
  const char elem = x12.at(3);
  std::vector<std::string> segs;
  for (size_t at = 0, end; (end = x12.find(term, at)) != std::string::npos; at = end + 1) {
    segs.push_back(x12.substr(at, end + 1 - at));
  }
  if (segs.size() < 3) return x12;
  auto pick = [&](size_t from) { return from + rng() % (segs.size() - from); };
  size_t i = pick(1);
  static const char* const kIds[] = {"ST", "SE", "GS", "GE", "IEA", "HL", "N1", "LX", "ZZ"};
  switch (rng() % 7) {
    case 0:
      segs.erase(segs.begin() + long(i));
      break;
    case 1:
      segs.insert(segs.begin() + long(i), segs[i]);
      break;
    case 2:
      if (i + 1 < segs.size()) std::swap(segs[i], segs[i + 1]);
      break;
    case 3: {  // another segment ID
      std::string& s = segs[i];
      size_t lead = s.find_first_not_of("\r\n");
      size_t idEnd = s.find(elem, lead);
      if (idEnd != std::string::npos) s.replace(lead, idEnd - lead, kIds[rng() % 9]);
      break;
    }
    case 4: {  // an element emptied or changed
      std::string& s = segs[i];
      size_t at = s.find(elem);
      if (at != std::string::npos) s.insert(at + 1, rng() % 2 ? "9" : "");
      if (at != std::string::npos && rng() % 2) s.erase(at + 1, s.find(elem, at + 1) - at - 1);
      break;
    }
    case 5:  // the file cut short
      segs.resize(i);
      break;
    default:  // a segment without elements
      segs[i] = std::string(1, term);
      break;
  }
  std::string out;
  for (const std::string& s : segs) out += s;
  return out;
}

// Broken files are where a chunk's guessed start is wrong: each one is
// validated again from where the file really got to.
TEST(Parallel, MutatedSamplesAsTheSequentialRun) {
  std::mt19937 rng(26);
  auto files = samples();
  TempDir dir;
  auto settings = settingsVariants();
  int revalidated = 0;
  for (int round = 0; round < 400; ++round) {
    const fs::path& file = files[rng() % files.size()];
    std::string content = readFile(file);
    for (int n = 1 + int(rng() % 3); n > 0; --n) content = mutate(content, rng);
    std::string path = dir.write("m.x12", content);
    const auto& [name, s] = settings[rng() % settings.size()];
    size_t chunk = rng() % 2 ? 1 : 200;
    ParallelStats stats;
    ASSERT_EQ(inChunks(s, path, chunk, 2, &stats), sequential(s, path))
        << "round " << round << " from " << file.filename() << ", " << name << ", chunks of "
        << chunk << "\n"
        << content;
    revalidated += stats.revalidated;
  }
  EXPECT_GT(revalidated, 0) << "no guessed start was ever wrong: the check is not tried";
}

std::string largeClaims(size_t bytes) {
  std::string sample =
      readFile(fs::path(valid_test::sharedDir()) / "x12-samples" / "5010-837-lfh-2.x12");
  // Every 500th claim has an element too long, every 777th a wrong segment
  // count: findings that leave the position as it was.
  return testsupport::repeatFirstSet(sample, bytes, [](int n, std::vector<std::string>& segs) {
    if (n % 500 == 7) segs[2] += "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
    if (n % 777 == 9) segs.back().replace(3, 2, "99");
  });
}

// A well-formed file of many sets: every chunk's start is guessed right,
// so nothing is validated twice.
TEST(Parallel, LargeFileInChunksOfAMegabyte) {
  TempDir dir;
  std::string path = dir.write("big.x12", largeClaims(12 << 20));
  for (const auto& [name, s] : settingsVariants()) {
    ParallelStats stats;
    EXPECT_EQ(inChunks(s, path, 1 << 20, 4, &stats), sequential(s, path)) << name;
    EXPECT_GE(stats.chunks, 10) << name;
    EXPECT_EQ(stats.revalidated, 0) << name;
  }
}

// What ends the reading ends the file at the same segment, with the
// findings before it: a segment longer than any reader holds, text after
// the last terminator, a file without its IEA, a critical error halfway.
TEST(Parallel, EndsOfTheFileAsTheSequentialRun) {
  std::string claims = largeClaims(40000);
  size_t half = claims.find("ST*837*000000030");
  ASSERT_NE(half, std::string::npos);
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"segment too long", claims.substr(0, half) + "NM1*" + std::string(17 << 20, 'A') + "~"},
      {"text after the last terminator", claims + "\r\nGS*HC*A"},
      {"no IEA", claims.substr(0, claims.rfind("IEA"))},
      {"GS with too few elements", claims.substr(0, half) + "GS*HC*1~" + claims.substr(half)},
      {"transaction set not in the database",
       claims.substr(0, half) + "ST*999*0001~" + claims.substr(half)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.write("end.x12", c.content);
    ValidationSettings s = settingsVariants()[0].second;
    EXPECT_EQ(inChunks(s, path, 2000), sequential(s, path)) << c.name;
  }
}

// A stop ends every thread: before the run, and while chunks are on their way.
TEST(Parallel, StopEndsTheRun) {
  TempDir dir;
  std::string path = dir.write("big.x12", largeClaims(24 << 20));
  for (auto delay : {std::chrono::milliseconds(0), std::chrono::milliseconds(30)}) {
    base::CancelSource stop;
    ValidationSettings s = settingsVariants()[0].second;
    s.Ctx = stop.context();
    std::thread stopper([&] {
      std::this_thread::sleep_for(delay);
      stop.cancel();
    });
    if (delay.count() == 0) stopper.join();
    RunRecord r = RunRecord::fresh();
    base::Error err = validateInput(s, r, path, {4, 1 << 20});
    if (stopper.joinable()) stopper.join();
    EXPECT_TRUE(err.is(ErrInterrupt)) << delay.count() << " ms: " << err.text();
  }
}

// Workers that meet a transaction set kind at once load it once, and all
// take the same definitions (a runner keeps views into them).
TEST(Parallel, ConcurrentLoadsShareOneDefinition) {
  std::vector<std::thread> threads;
  std::vector<TransactionMeta> got(4);
  for (auto& meta : got) {
    threads.emplace_back([&meta] {
      auto loaded = LoadMetadata("6010", 810, base::Context::background());
      if (loaded) meta = *loaded;
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& meta : got) {
    ASSERT_TRUE(meta.plan);
    EXPECT_EQ(meta.plan, got[0].plan);
  }
}

// The threads a file gets: the cores it may run on, at most the number allowed.
TEST(Parallel, WorkerCount) {
  int cores = usableCores();
  struct Case {
    const char* env;  // null: unset
    int allowed;
    int want;
  } cases[] = {
      {nullptr, 0, cores}, {"1", 0, 1},       {"1000", 0, cores},
      {"0", 0, cores},     {"two", 0, cores}, {"1", 3, std::min(cores, 3)},
      {nullptr, 1, 1},
  };
  const char* saved = std::getenv("VEMOSERVER_WORKERS");
  std::string keep = saved ? saved : "";
  for (const Case& c : cases) {
    if (c.env) {
      ::setenv("VEMOSERVER_WORKERS", c.env, 1);
    } else {
      ::unsetenv("VEMOSERVER_WORKERS");
    }
    EXPECT_EQ(workerCount(c.allowed), c.want) << (c.env ? c.env : "unset") << ", " << c.allowed;
  }
  if (saved) {
    ::setenv("VEMOSERVER_WORKERS", keep.c_str(), 1);
  } else {
    ::unsetenv("VEMOSERVER_WORKERS");
  }
}

// A process held to fewer cores than the machine has (taskset, a service's
// CPU affinity) gets no more threads than it may run at once.
TEST(Parallel, WorkerCountFollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usableCores(), 1);
    EXPECT_EQ(workerCount(8), 1);
  });
  pinned.join();
  EXPECT_EQ(usableCores(), CPU_COUNT(&all));
}

// How a file is shared out: no more workers than chunks, and the chunks on
// their way within a bound of bytes whatever the number of workers.
TEST(Parallel, chunkShape) {
  constexpr size_t kMiB = size_t(1) << 20;
  struct Case {
    int workers;
    size_t chunkSize;
    uint64_t fileSize;
    int wantWorkers;
    size_t wantInFlight;
  } cases[] = {
      {2, kMiB, 100 * kMiB, 2, 6},     {15, kMiB, 100 * kMiB, 15, 24},
      {64, kMiB, 1000 * kMiB, 24, 24}, {15, kMiB, 10 * kMiB, 10, 22},
      {15, kMiB, 2 * kMiB, 2, 6},      {15, 16 * kMiB, 1000 * kMiB, 2, 2},
      {0, kMiB, 100 * kMiB, 1, 4},     {4, 1, 1000, 4, 10},
  };
  for (const Case& c : cases) {
    base::InOrderShape shape = chunkShape({c.workers, c.chunkSize}, c.fileSize);
    EXPECT_EQ(shape.workers, c.wantWorkers) << c.workers << " " << c.chunkSize << " " << c.fileSize;
    EXPECT_EQ(shape.inFlight, c.wantInFlight)
        << c.workers << " " << c.chunkSize << " " << c.fileSize;
  }
}

}  // namespace
}  // namespace valid
