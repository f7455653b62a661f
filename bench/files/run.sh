#!/usr/bin/env bash
# Measures the file tasks in one run:
#   watch:  delay from a file's creation to the watch task's return
#   poll:   a polling pass over 100,000 files that do not match, and the peak
#           memory of that run against one over 1,000 files (flat = same)
#   copy:   a 1 GB copy against `cp` (and `cp` + `sync` of the copy, since
#           the copy task puts its file on disk before naming it) on the
#           same disk
# Usage: bench/files/run.sh <build folder or filebench program>
#        (FILE_BENCH_MB overrides the 1 GB size; TMPDIR picks the disk)
set -euo pipefail

target=${1:?usage: run.sh <build folder or filebench program>}
bin="$target/bench/files/filebench"
[ -f "$target" ] && bin="$target"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/filebench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mb=${FILE_BENCH_MB:-1024}

# shellcheck source=../lib.sh
source "$(dirname "$0")/../lib.sh"

make_files() {  # make_files <dir> <count>
  mkdir -p "$1"
  (cd "$1" && seq -f "file%06g.txt" "$2" | xargs touch)
}

echo "== watch latency"
mkdir "$tmp/watch"
"$bin" watch "$tmp/watch" 50

echo "== polling pass over non-matching files"
make_files "$tmp/small" 1000
make_files "$tmp/big" 100000
"$bin" poll "$tmp/big" "*.edi" 5
read -r _ small_kb <<<"$(best_of 1 : "$bin" poll "$tmp/small" "*.edi" 5)"
read -r _ big_kb <<<"$(best_of 1 : "$bin" poll "$tmp/big" "*.edi" 5)"
echo "peak memory: 1,000 files ${small_kb} KB; 100,000 files ${big_kb} KB"
rm -rf "$tmp/small" "$tmp/big"

echo "== copy of ${mb} MB"
head -c $((mb * 1024 * 1024)) /dev/urandom >"$tmp/src"
cat "$tmp/src" >/dev/null  # into the page cache
read -r cp_s _ <<<"$(best_of 3 'rm -f "$tmp/dst"; sync' cp "$tmp/src" "$tmp/dst")"
read -r cps_s _ <<<"$(best_of 3 'rm -f "$tmp/dst"; sync' sh -c "cp '$tmp/src' '$tmp/dst' && sync '$tmp/dst'")"
read -r our_s our_kb <<<"$(best_of 3 'rm -f "$tmp/dst"; sync' "$bin" copy "$tmp/src" "$tmp/dst")"
cmp "$tmp/src" "$tmp/dst"
rate() { awk -v mb="$mb" -v s="$1" 'BEGIN{ if (s == 0) s = 0.01; printf "%.0f MB/s", mb / s }'; }
echo "cp: ${cp_s}s ($(rate "$cp_s")); cp+sync: ${cps_s}s ($(rate "$cps_s")); copy task: ${our_s}s ($(rate "$our_s")), peak memory $((our_kb / 1024)) MB"
awk -v a="$our_s" -v b="$cp_s" -v c="$cps_s" 'BEGIN{ if (a == 0) a = 0.01; printf "speed vs cp: %.0f%%; vs cp+sync: %.0f%%\n", 100 * b / a, 100 * c / a }'
