#!/usr/bin/env bash
# Runs the field-script benchmarks (Google Benchmark): nanoseconds and heap
# allocations per call of the predefined scripts and of a three-method
# pipeline, and the time to compile the scripts of a 2,000-item map.
# Usage: bench/tscript/run.sh [build folder, default build]
set -euo pipefail
build=${1:-build}
"$build/bench/tscript/bench_tscript" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
