#!/usr/bin/env bash
# The console's benchmarks: the job list and the metrics against /healthz,
# and the validation of 2,000 files with 100 clients following its live log
# against none. Usage: bench/console/run.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" --target consolebench vemorun >/dev/null
echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/console/consolebench" api
# 99 followers and the client that runs the job: the console's 100 connections.
# Seven rounds: the median of the wall times holds against a busy machine.
"$build/bench/console/consolebench" follow "$(realpath "$build/apps/vemorun/vemorun")" 2000 99 7
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
