#!/usr/bin/env bash
# Runs the standards metadata benchmarks: the Google Benchmark program, then
# ten fresh processes that each open x12_5010.jdb and load 5010 837 once.
# Usage: bench/validstd/run.sh [build folder, default build]
set -euo pipefail
build=${1:-build}
"$build/bench/validstd/bench_validstd" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
results=$(for _ in $(seq 10); do "$build/bench/validstd/validstd_cold_load" 5010 837; done)
median() { sort -n | sed -n 5p; }
# Fields of a result line: "open W ms cpu C ms, load W ms cpu C ms (...)".
field() { awk -v n="$1" '{print $n}' <<<"$results" | median; }
echo "cold process, median of 10 runs:" \
  "open x12_5010.jdb $(field 2) ms wall, $(field 5) ms CPU;" \
  "load 5010 837 $(field 8) ms wall, $(field 11) ms CPU"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
