// Opening each standards database (building its key directory) and loading
// the metadata of one large transaction set, 5010 837, from the databases the
// build produces.
#include <benchmark/benchmark.h>

#include <string>

#include "validstd/load.h"
#include "validstd/metadata.h"
#include "validstd/standard.h"

namespace {

// The benchmark argument indexes this array, so its length must agree with DenseRange(0, 2) below;
// argument 1 opens 5010.
const char* const kReleases[] = {"4010", "5010", "6010"};

void BM_OpenStandard(benchmark::State& state) {
  const char* release = kReleases[state.range(0)];
  state.SetLabel(std::string("x12_") + release + ".jdb");
  for (auto _ : state) {
    auto standard = validstd::OpenStandard(VEMO_STANDARDS_DIR, "x12", release);
    if (!standard) {
      state.SkipWithError(standard.error().text().c_str());
      return;
    }
    // Keeps the opened database from being optimized away. Closing it sits inside the timed loop,
    // so its cost counts towards the result.
    benchmark::DoNotOptimize(standard->Db.get());
    (void)standard->Close();
  }
}
BENCHMARK(BM_OpenStandard)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_FetchMetadata837(benchmark::State& state) {
  // Opened once, ahead of the loop, so that the timing covers loading the metadata and not
  // building the key directory.
  auto standard = validstd::OpenStandard(VEMO_STANDARDS_DIR, "x12", "5010");
  if (!standard) {
    state.SkipWithError(standard.error().text().c_str());
    return;
  }
  size_t codes = 0;
  for (auto _ : state) {
    validstd::Metadata md;
    if (base::Error err = standard->FetchMetadata("837", md)) {
      state.SkipWithError(err.text().c_str());
      return;
    }
    // Starting from zero in each iteration makes the counter report the codes of one load, not a
    // sum that grows with the iteration count.
    codes = 0;
    for (const auto& [id, defs] : md.Defs) codes += defs.size();
    benchmark::DoNotOptimize(md);
  }
  state.counters["codes"] = double(codes);
}
BENCHMARK(BM_FetchMetadata837)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
