#!/usr/bin/env bash
# Runs the standards metadata benchmarks: the Google Benchmark program, then
# ten fresh processes that each open x12_5010.jdb and load 5010 837 once.
# Usage: bench/validstd/run.sh [build folder, default build]
set -euo pipefail
build=${1:-build}
"$build/bench/validstd/bench_validstd" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
results=$(for _ in $(seq 10); do "$build/bench/validstd/validstd_cold_load" 5010 837; done)
median() { sort -n | sed -n 5p; }
echo "cold process, median of 10 runs:" \
  "open x12_5010.jdb $(awk '{print $2}' <<<"$results" | median) ms," \
  "load 5010 837 $(awk '{print $5}' <<<"$results" | median) ms"
