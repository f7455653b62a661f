// Field scripts: evaluating the predefined scripts and a three-method
// pipeline (nanoseconds and heap allocations per call), and compiling the
// scripts of a 2,000-item map.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "mapping/map.h"
#include "tscript/tscript.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counting replacements of the global allocation functions. GCC cannot see
// that the replaced new hands out malloc'ed storage and warns about the
// matching free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

void runScript(benchmark::State& state, const std::string& script, const std::string& input) {
  tscript::Scripts s;
  if (s.Compile(1, script)) {
    state.SkipWithError("compile failed");
    return;
  }
  std::string out;
  for (int i = 0; i < 10; ++i) (void)s.Execute(1, input, out);  // warm the reused storage
  long before = allocations.load();
  for (auto _ : state) {
    if (s.Execute(1, input, out)) state.SkipWithError("execute failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocs_per_call"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

void BM_Predefined(benchmark::State& state, const char* name) {
  runScript(state, name, "ACME SUPPLY CO");
}

void BM_Pipeline3(benchmark::State& state) {
  runScript(state, "{{ .Input | .TrimSpace | .ToUpperCase | .FixedSpaceRight 15 }}",
            "  acme supply  ");
}

void BM_NoScript(benchmark::State& state) {
  tscript::Scripts s;
  std::string out;
  for (auto _ : state) {
    (void)s.Execute(1, "ACME", out);
    benchmark::DoNotOptimize(out.data());
  }
}

// A map of 2,000 items whose scripts mix the predefined names with texts.
mapping::Map bigMap() {
  mapping::Map m;
  m.setFileName("/nonexistent/bench.tmap");
  const char* scripts[] = {
      "Fixed_15", "SE_Count", "{{ .Input | .TrimSpace | .ToUpperCase }}",
      "{{ if eq .Input \"\" }}N/A{{ else }}{{ .FixedZeroLeft 9 .Input }}{{ end }}",
      "ISA_Control_Number"};
  for (int i = 0; i < 2000; ++i) {
    auto item = std::make_unique<mapping::Item>();
    item->ID = i + 1;
    item->Type = i % 5 == 0 ? mapping::ItemType::Segment : mapping::ItemType::Element;
    item->Function = scripts[i % 5];
    m.Items.push_back(std::move(item));
  }
  return m;
}

void BM_CompileMap2000(benchmark::State& state) {
  mapping::Map m = bigMap();
  for (auto _ : state) {
    if (m.CompileScripts()) state.SkipWithError("compile failed");
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Predefined, Fixed_15, "Fixed_15");
BENCHMARK_CAPTURE(BM_Predefined, ISA_Date, "ISA_Date");
BENCHMARK_CAPTURE(BM_Predefined, ISA_Time, "ISA_Time");
BENCHMARK_CAPTURE(BM_Predefined, ISA_Control_Number, "ISA_Control_Number");
BENCHMARK_CAPTURE(BM_Predefined, GS_Date, "GS_Date");
BENCHMARK_CAPTURE(BM_Predefined, SE_Count, "SE_Count");
BENCHMARK(BM_Pipeline3);
BENCHMARK(BM_NoScript);
BENCHMARK(BM_CompileMap2000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
