#!/usr/bin/env bash
# Measures the desktop window, offscreen, in one run:
#   notify: 100 jobs that each log a row every 10 ms for 30 s with the window
#           open on one of them: window-thread time per notification, the
#           longest time the window could not react (target: never over 50 ms,
#           against an idle window) and memory over the run (flat)
#   open:   a job folder of 1,000 jobs opened in the window, against loading it
#           without a window (target: under a second)
#   tail:   the newest 500 rows of a 100 MB log as the window reads them, against
#           reading the whole file, with the peak memory of each
# Usage: bench/gui/run.sh <build folder or guibench program>
#        (GUI_BENCH_SECONDS and GUI_BENCH_JOBS override 30 and 100)
set -euo pipefail

target=${1:?usage: run.sh <build folder or guibench program>}
bin="$target/bench/gui/guibench"
[ -f "$target" ] && bin="$target"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/guibench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen VEMOSERVER_KEYFILE="$tmp/machine.key" APPDATA="$tmp/appdata"

# shellcheck source=../lib.sh
source "$(dirname "$0")/../lib.sh"

echo "== notifications: ${GUI_BENCH_JOBS:-100} jobs, a row every 10 ms each"
mkdir -p "$tmp/notify/Documents/vemoserver"
VEMOSERVERDIR="$tmp/notify" "$bin" notify "${GUI_BENCH_SECONDS:-30}" "${GUI_BENCH_JOBS:-100}"
rm -rf "$tmp/notify"

echo "== opening a folder of 1,000 jobs"
mkdir -p "$tmp/open/Documents/vemoserver"
VEMOSERVERDIR="$tmp/open" "$bin" makejobs "$tmp/open/Documents/vemoserver" 1000
VEMOSERVERDIR="$tmp/open" "$bin" open

echo "== newest 500 rows of a 100 MB log"
"$bin" makelog "$tmp/big.csv" 100
"$bin" tail "$tmp/big.csv"
"$bin" read "$tmp/big.csv"
read -r _ tail_kb <<<"$(best_of 1 : "$bin" tail "$tmp/big.csv")"
read -r _ read_kb <<<"$(best_of 1 : "$bin" read "$tmp/big.csv")"
echo "peak memory: tail read ${tail_kb} KB; whole-file read ${read_kb} KB"
