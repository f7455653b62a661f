#!/usr/bin/env bash
# One large file validated on every core, against the same tool on one thread
# and against plain file tools on the same file, in one run (five runs each,
# files in the page cache, the least elapsed time of the five):
#   837, 100 MB: vemoedi validate --jobs 2 against --jobs 1 (target 1.7 times
#                faster), peak memory (target under 64 MB); the default (one
#                thread per core) too, and vemoedi info on one thread and
#                on every core
#   835, 10 MB:  vemoedi validate as a whole process (target under 0.05 s),
#                against `cp` and `wc -l` of the same file; with --jobs 1 and
#                --jobs 2 too (several threads must never be slower than one)
# Usage: bench/vemoedi/parallel.sh <build folder>   (configured with
#        -DVEMO_BENCH=ON; VEMO_SHARED_DIR overrides the data folder)
set -euo pipefail

build=${1:?usage: parallel.sh <build folder>}
vemoedi="$build/apps/vemoedi/vemoedi"
validbench="$build/bench/valid/validbench"
shared=${VEMO_SHARED_DIR:-$(cd "$(dirname "$0")/../../.." && pwd)/shared}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vemoedipar.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export APPDATA="$tmp/appdata"
# shellcheck source=../lib.sh
source "$(dirname "$0")/../lib.sh"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b == 0) b = 0.001; printf "%.2f", a / b }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average at start: $(load), cores: $(nproc)"

big="$tmp/837.x12"
"$validbench" gen "$shared/x12-samples/5010-837-lfh-2.x12" "$big" $((100 * 1000 * 1000))
cat "$big" >/dev/null
read -r one_s one_kb <<<"$(best_of 5 : "$vemoedi" validate --jobs 1 "$big")"
read -r two_s two_kb <<<"$(best_of 5 : "$vemoedi" validate --jobs 2 "$big")"
read -r all_s all_kb <<<"$(best_of 5 : "$vemoedi" validate "$big")"
read -r info1_s info1_kb <<<"$(best_of 5 : "$vemoedi" info --jobs 1 "$big")"
read -r infoall_s infoall_kb <<<"$(best_of 5 : "$vemoedi" info "$big")"
echo "== validate 837, 100 MB"
echo "--jobs 1: ${one_s}s, $((one_kb / 1024)) MB"
echo "--jobs 2: ${two_s}s, $((two_kb / 1024)) MB"
echo "every core: ${all_s}s, $((all_kb / 1024)) MB"
echo "speed-up on two threads: $(ratio "$one_s" "$two_s") (target at least 1.7), on every core: $(ratio "$one_s" "$all_s")"
echo "== info 837, 100 MB"
echo "--jobs 1: ${info1_s}s, $((info1_kb / 1024)) MB; every core: ${infoall_s}s, $((infoall_kb / 1024)) MB; speed-up $(ratio "$info1_s" "$infoall_s")"
rm -f "$big"

small="$tmp/835.x12"
"$validbench" gen "$shared/x12-samples/5010-835-pyx12-1.x12" "$small" $((10 * 1000 * 1000))
cat "$small" >/dev/null
read -r cp_s _ <<<"$(best_of 5 "rm -f $tmp/copy" cp "$small" "$tmp/copy")"
read -r wc_s _ <<<"$(best_of 5 : wc -l "$small")"
read -r val_s val_kb <<<"$(best_of 5 : "$vemoedi" validate "$small")"
read -r val1_s val1_kb <<<"$(best_of 5 : "$vemoedi" validate --jobs 1 "$small")"
read -r val2_s val2_kb <<<"$(best_of 5 : "$vemoedi" validate --jobs 2 "$small")"
echo "== validate 835, 10 MB, as a whole process"
echo "cp:               ${cp_s}s"
echo "wc -l:            ${wc_s}s"
echo "vemoedi validate: ${val_s}s, $((val_kb / 1024)) MB (target under 0.05 s)"
echo "  --jobs 1:       ${val1_s}s, $((val1_kb / 1024)) MB"
echo "  --jobs 2:       ${val2_s}s, $((val2_kb / 1024)) MB"
echo "vemoedi/cp: $(ratio "$val_s" "$cp_s"), vemoedi/wc -l: $(ratio "$val_s" "$wc_s"), --jobs 1/every core: $(ratio "$val1_s" "$val_s")"
echo "load average at end: $(load)"
