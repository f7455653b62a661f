#!/usr/bin/env bash
# Validates generated valid interchanges as the validator task does:
#   a 4010 850 of at least 200 MB and a 5010 837 of at least 100 MB, each made
#   by repeating the first transaction set of a shared sample.
# Prints throughput, time per segment and peak memory.
# Usage: bench/valid/run.sh <build folder>   (VEMO_SHARED_DIR overrides the data folder)
set -euo pipefail

build=${1:?usage: run.sh <build folder>}
bin="$build/bench/valid/validbench"
shared=${VEMO_SHARED_DIR:-$(cd "$(dirname "$0")/../../.." && pwd)/shared}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/validbench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

bench() {  # <name> <template> <MB>
  local file="$tmp/$1.x12"
  echo "== $1: $3 MB from $(basename "$2")"
  "$bin" gen "$2" "$file" $(($3 * 1000 * 1000))
  cat "$file" >/dev/null  # into the page cache
  /usr/bin/time -f "wall %e s, peak memory %M KB" "$bin" run "$file"
  rm -f "$file"
}

bench 4010-850 "$shared/x12-samples/4010-850-ediengine-1.x12" 200
bench 5010-837 "$shared/x12-samples/5010-837-lfh-2.x12" 100
