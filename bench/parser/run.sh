#!/usr/bin/env bash
# Measures the X12 reader and splitter against plain system tools on the same
# generated files, in one run:
#   reader:  a ~1 GB interchange, throughput as a ratio to `wc -l`, peak memory
#   split:   a ~200 MB interchange of 10,000 sets, throughput as a ratio to `cp`,
#            and the floor of creating, writing and renaming as many files
#   files:   100,000 small sets, files per second against the floor of creating,
#            writing and renaming as many files with plain system calls
# Usage: bench/parser/run.sh <build folder or x12bench program>
#        (X12_BENCH_MB overrides the 1 GB size)
set -euo pipefail

target=${1:?usage: run.sh <build folder or x12bench program>}
bin="$target/bench/parser/x12bench"
[ -f "$target" ] && bin="$target"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/x12bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
big_mb=${X12_BENCH_MB:-1024}

# shellcheck source=../lib.sh
source "$(dirname "$0")/../lib.sh"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a == 0) a = 0.01; printf "%.2f", b / a }'; }
mbps() { awk -v bytes="$1" -v s="$2" 'BEGIN{ if (s == 0) s = 0.01; printf "%.0f", bytes / s / 1e6 }'; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average at start: $(load)"

echo "== X12 reader, ${big_mb} MB"
"$bin" gen "$tmp/big.x12" $((big_mb * 1024 * 1024)) 40 >/dev/null
bytes=$(stat -c %s "$tmp/big.x12")
cat "$tmp/big.x12" >/dev/null  # into the page cache
read -r wc_s _ <<<"$(best_of 3 : wc -l "$tmp/big.x12")"
read -r rd_s rd_kb <<<"$(best_of 3 : "$bin" read "$tmp/big.x12")"
echo "wc -l: ${wc_s}s ($(mbps "$bytes" "$wc_s") MB/s); reader: ${rd_s}s ($(mbps "$bytes" "$rd_s") MB/s)"
echo "reader/wc ratio: $(ratio "$rd_s" "$wc_s"); reader peak memory: $((rd_kb / 1024)) MB"
rm -f "$tmp/big.x12"

echo "== splitter, 200 MB in 10,000 sets"
"$bin" gen "$tmp/mid.x12" $((200 * 1024 * 1024)) 300 >/dev/null
bytes=$(stat -c %s "$tmp/mid.x12")
cat "$tmp/mid.x12" >/dev/null
read -r cp_s _ <<<"$(best_of 3 'rm -f "$tmp/copy"' cp "$tmp/mid.x12" "$tmp/copy")"
read -r sp_s sp_kb <<<"$(best_of 3 'rm -rf "$tmp/out"; mkdir "$tmp/out"' "$bin" split "$tmp/mid.x12" "$tmp/out")"
files=$(ls "$tmp/out" | wc -l)
read -r mf_s _ <<<"$(best_of 3 'rm -rf "$tmp/floor"; mkdir "$tmp/floor"' "$bin" floor "$tmp/floor" "$files" $((bytes / files)))"
echo "files: $files; cp: ${cp_s}s; split: ${sp_s}s ($(mbps "$bytes" "$sp_s") MB/s); floor for as many files: ${mf_s}s"
echo "split/cp ratio: $(ratio "$sp_s" "$cp_s") (at the floor it would be $(ratio "$mf_s" "$cp_s")); split peak memory: $((sp_kb / 1024)) MB"
rm -rf "$tmp/mid.x12" "$tmp/copy" "$tmp/out" "$tmp/floor"

echo "== splitter, 100,000 small sets"
sets=100000
"$bin" gen "$tmp/small.x12" 0 1 "$sets" >/dev/null
mkdir "$tmp/probe" && "$bin" split "$tmp/small.x12" "$tmp/probe" >/dev/null
files=$(ls "$tmp/probe" | wc -l)
size=$(stat -c %s "$(find "$tmp/probe" -type f -print -quit)")
rm -rf "$tmp/probe"
read -r fl_s _ <<<"$(best_of 3 'rm -rf "$tmp/floor"; mkdir "$tmp/floor"' "$bin" floor "$tmp/floor" "$files" "$size")"
read -r sm_s _ <<<"$(best_of 3 'rm -rf "$tmp/out"; mkdir "$tmp/out"' "$bin" split "$tmp/small.x12" "$tmp/out")"
echo "files: $files of ~$size bytes; floor: ${fl_s}s ($(awk -v n="$files" -v s="$fl_s" 'BEGIN{printf "%.0f", n/s}') files/s);" \
  "split: ${sm_s}s ($(awk -v n="$files" -v s="$sm_s" 'BEGIN{printf "%.0f", n/s}') files/s)"
echo "split/floor time: $(ratio "$fl_s" "$sm_s")x"
echo "load average at end: $(load)"
