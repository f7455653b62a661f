#!/usr/bin/env bash
# Whole-program figures of vemoedi against baselines on the same files, in one
# run (five runs each, files in the page cache; the least elapsed time and the
# least CPU time of the five, since elapsed time swings on a loaded machine):
#   validate: a 100 MB interchange of each of the validation benchmark's two
#             samples; vemoedi validate (start-up and database load included)
#             against that benchmark's own run on the same file
#   info:     a ~1 GB interchange; vemoedi info against `wc -l`
# Usage: bench/vemoedi/run.sh <build folder>   (configured with -DVEMO_BENCH=ON;
#        VEMO_SHARED_DIR overrides the data folder)
set -euo pipefail

build=${1:?usage: run.sh <build folder>}
vemoedi="$build/apps/vemoedi/vemoedi"
validbench="$build/bench/valid/validbench"
x12bench="$build/bench/parser/x12bench"
shared=${VEMO_SHARED_DIR:-$(cd "$(dirname "$0")/../../.." && pwd)/shared}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vemoedibench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export APPDATA="$tmp/appdata"

# measure <command...>: prints "<least elapsed s> <least CPU s> <peak KB>".
measure() {
  local line elapsed cpu kb best_e="" best_c="" peak=0
  for _ in 1 2 3 4 5; do
    line=$(/usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -1)
    read -r elapsed user sys kb <<<"$line"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN{printf "%.2f", u + s}')
    if [ -z "$best_e" ] || awk -v a="$elapsed" -v b="$best_e" 'BEGIN{exit !(a<b)}'; then best_e=$elapsed; fi
    if [ -z "$best_c" ] || awk -v a="$cpu" -v b="$best_c" 'BEGIN{exit !(a<b)}'; then best_c=$cpu; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$best_e $best_c $peak"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b == 0) b = 0.01; printf "%.2f", a / b }'; }
mbps() { awk -v bytes="$1" -v s="$2" 'BEGIN{ if (s == 0) s = 0.01; printf "%.0f", bytes / s / 1e6 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average at start: $(load)"

validate() {  # <name> <template>
  local file="$tmp/$1.x12"
  echo "== validate $1: 100 MB from $(basename "$2")"
  "$validbench" gen "$2" "$file" $((100 * 1000 * 1000))
  cat "$file" >/dev/null
  read -r base_e base_c base_kb <<<"$(measure "$validbench" run "$file")"
  read -r tool_e tool_c tool_kb <<<"$(measure "$vemoedi" validate "$file")"
  echo "validation benchmark: ${base_e}s elapsed, ${base_c}s CPU, $((base_kb / 1024)) MB"
  echo "vemoedi validate:     ${tool_e}s elapsed, ${tool_c}s CPU, $((tool_kb / 1024)) MB"
  echo "vemoedi/benchmark: $(ratio "$tool_e" "$base_e") elapsed, $(ratio "$tool_c" "$base_c") CPU (target at most 1.1)"
  rm -f "$file"
}

validate 4010-850 "$shared/x12-samples/4010-850-ediengine-1.x12"
validate 5010-837 "$shared/x12-samples/5010-837-lfh-2.x12"

echo "== info: 1 GB"
"$x12bench" gen "$tmp/big.x12" $((1024 * 1024 * 1024)) 40 >/dev/null
bytes=$(stat -c %s "$tmp/big.x12")
cat "$tmp/big.x12" >/dev/null
read -r wc_e wc_c _ <<<"$(measure wc -l "$tmp/big.x12")"
read -r info_e info_c info_kb <<<"$(measure "$vemoedi" info "$tmp/big.x12")"
echo "wc -l:        ${wc_e}s elapsed ($(mbps "$bytes" "$wc_e") MB/s), ${wc_c}s CPU"
echo "vemoedi info: ${info_e}s elapsed ($(mbps "$bytes" "$info_e") MB/s), ${info_c}s CPU, $((info_kb / 1024)) MB"
echo "info speed as a share of wc -l: $(ratio "$wc_e" "$info_e") elapsed, $(ratio "$wc_c" "$info_c") CPU (target at least 0.3)"
echo "load average at end: $(load)"
