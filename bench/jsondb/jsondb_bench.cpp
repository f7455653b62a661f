// Opening a data file (building the key directory) and the reads the
// standards loader makes, on generated files shaped like a standards
// database: short keys "<release>_<id>_<n>" and small JSON values.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "jsondb/jsondb.h"

namespace {

namespace fs = std::filesystem;

// Builds (once per size) a file of `records` live records spread over six
// tables, ten records per segment-like group, plus one tombstone in twenty.
const std::string& generated(int records) {
  static std::map<int, std::string> files;
  auto it = files.find(records);
  if (it != files.end()) return it->second;
  const fs::path path =
      fs::temp_directory_path() / fmt::format("jsondb_bench_{}_{}.jdb", ::getpid(), records);
  fs::remove(path);
  auto db = jsondb::Open(path.string());
  if (!db) throw std::runtime_error(db.error().text());
  const char* tables[] = {"TR", "SE", "EL", "SU", "SY", "DE"};
  for (int i = 0; i < records; ++i) {
    const std::string key = fmt::format("5010_{}_{:04}", i / 10, i % 10);
    nlohmann::json value = {{"TsRelease", "5010"}, {"ElemID", std::to_string(i)},
                            {"Offset", i % 10},    {"Name", "Generated element name"},
                            {"MinSize", 1},        {"MaxSize", 35}};
    const char* table = tables[i % 6];
    if (auto err = (*db)->Put(table, key, value)) throw std::runtime_error(err.text());
    if (i % 20 == 0) {
      if (auto err = (*db)->Delete(table, key + "_old")) throw std::runtime_error(err.text());
    }
  }
  if (auto err = (*db)->Close()) throw std::runtime_error(err.text());
  return files.emplace(records, path.string()).first->second;
}

// The key pattern of one group, as the loader asks for a record's parts;
// successive calls walk the groups of a `records` file in a fixed stride.
std::string nextGroupPattern(int& group, int records) {
  std::string pattern = fmt::format("5010_{}_*", group);
  group = (group + 6) % (records / 10);
  return pattern;
}

void BM_OpenReadOnly(benchmark::State& state) {
  const std::string& path = generated(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto db = jsondb::OpenReadOnly(path);
    if (!db) state.SkipWithError(db.error().text().c_str());
    benchmark::DoNotOptimize(db);
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenReadOnly)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// A prefix pattern as the loader uses it, then one Get per selected key.
void BM_KeysAndGet(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  auto db = jsondb::OpenReadOnly(generated(records));
  if (!db) return state.SkipWithError(db.error().text().c_str());
  int group = 0;
  for (auto _ : state) {
    const std::string pattern = nextGroupPattern(group, records);
    for (const std::string& key : (*db)->Keys("EL", pattern)) {
      nlohmann::json value;
      if (auto err = (*db)->Get("EL", key, value)) state.SkipWithError(err.text().c_str());
      benchmark::DoNotOptimize(value);
    }
  }
}
BENCHMARK(BM_KeysAndGet)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The same groups read with one Scan, which hands over the stored texts.
void BM_Scan(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  auto db = jsondb::OpenReadOnly(generated(records));
  if (!db) return state.SkipWithError(db.error().text().c_str());
  int group = 0;
  for (auto _ : state) {
    const std::string pattern = nextGroupPattern(group, records);
    base::Error err = (*db)->Scan("EL", pattern, [](std::string_view key, std::string_view value) {
      benchmark::DoNotOptimize(key);
      benchmark::DoNotOptimize(value);
      return base::Error();
    });
    if (err) state.SkipWithError(err.text().c_str());
  }
}
BENCHMARK(BM_Scan)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with(fmt::format("jsondb_bench_{}_", ::getpid()))) {
      fs::remove(entry.path());
    }
  }
  return 0;
}
