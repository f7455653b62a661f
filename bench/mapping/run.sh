#!/usr/bin/env bash
# Map run throughput and memory over generated 4010 850 input, with the
# validator's throughput on the same file in the same run as the yardstick:
#   X12 -> CSV and X12 -> XML (example maps 850_to_csv, 850_to_xml),
#   CSV -> X12 (the CSV of 850_to_records translated back by csv_to_850).
# Each translation runs on a small and a large input so that memory growth
# with the input size shows.
# Usage: bench/mapping/run.sh <build folder> [MB, default 120]
set -euo pipefail

build=${1:?usage: run.sh <build folder> [MB]}
mb=${2:-120}
here=$(cd "$(dirname "$0")" && pwd)
maps="$here/../../examples/vemoserver/maps"
shared=${VEMO_SHARED_DIR:-$(cd "$here/../../.." && pwd)/shared}
valid="$build/bench/valid/validbench"
map="$build/bench/mapping/mapbench"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/mapbench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cp "$maps"/*.tmap "$tmp/"

timed() {  # <label> <command...>: prints the command's output and its peak memory
  local label=$1 out
  shift
  out=$(/usr/bin/time -f "cpu %U s user + %S s sys, peak memory %M KB" "$@" 2>&1)
  echo "$label | $(tr '\n' ' ' <<<"$out")"
}

for size in 10 "$mb"; do
  x12="$tmp/orders-$size.x12"
  echo "== 4010 850, $size MB from 4010-850-nodex12-1.x12"
  "$valid" gen "$shared/x12-samples/4010-850-nodex12-1.x12" "$x12" $((size * 1000 * 1000))
  cat "$x12" >/dev/null
  timed validator "$valid" run "$x12"
  timed "X12->CSV" "$map" "$tmp/850_to_csv.tmap" "$x12" "$tmp/out.csv"
  timed "X12->XML" "$map" "$tmp/850_to_xml.tmap" "$x12" "$tmp/out.xml"
  rm -f "$tmp/out.csv" "$tmp/out.xml"
  "$map" "$tmp/850_to_records.tmap" "$x12" "$tmp/records.csv" >/dev/null
  rm -f "$x12"
  timed "CSV->X12" "$map" "$tmp/csv_to_850.tmap" "$tmp/records.csv" "$tmp/back.x12"
  rm -f "$tmp/records.csv" "$tmp/back.x12"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
