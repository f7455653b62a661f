#!/usr/bin/env bash
# The map editor's engine against yardsticks measured in the same run:
#   a map made from a 1 MB sample, against the validator on the same file;
#   the preview of the first 100 records of a 100 MB file, against the
#   preview of the same records of a 1 MB file and the whole translation.
# Usage: bench/mapping/editor.sh <build folder> [MB, default 100]
set -euo pipefail

build=${1:?usage: editor.sh <build folder> [MB]}
mb=${2:-100}
here=$(cd "$(dirname "$0")" && pwd)
shared=${VEMO_SHARED_DIR:-$(cd "$here/../../.." && pwd)/shared}
standards="$build/apps/vemorun"
valid="$build/bench/valid/validbench"
edit="$build/bench/mapping/editbench"
map="$build/bench/mapping/mapbench"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/editbench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

timed() {  # <label> <command...>: the command's output, CPU time and peak memory
  local label=$1 out
  shift
  out=$(/usr/bin/time -f "cpu %U s user + %S s sys, peak memory %M KB" "$@" 2>&1)
  echo "$label | $(tr '\n' ' ' <<<"$out")"
}

for template in 4010-850-nodex12-1.x12 5010-837-lfh-1.x12; do
  one="$tmp/one.x12"
  "$valid" gen "$shared/x12-samples/$template" "$one" $((1000 * 1000))
  echo "== map from a 1 MB sample made of $template"
  timed validator "$valid" run "$one"
  timed "map from sample" "$edit" sample "$standards" "$one" "$tmp/in.tmap"
done

big="$tmp/big.x12"
"$valid" gen "$shared/x12-samples/4010-850-nodex12-1.x12" "$big" $((mb * 1000 * 1000))
cat "$big" >/dev/null
"$edit" sample "$standards" "$one" "$tmp/in.tmap" >/dev/null
"$edit" sample "$standards" "$shared/x12-samples/4010-850-nodex12-1.x12" "$tmp/850.tmap" >/dev/null
"$valid" gen "$shared/x12-samples/4010-850-nodex12-1.x12" "$one" $((1000 * 1000))
echo "== preview of 100 records, 850 map made from its sample"
timed "preview, 1 MB" "$edit" preview "$tmp/850.tmap" "$one" 100
timed "preview, $mb MB" "$edit" preview "$tmp/850.tmap" "$big" 100
timed "whole translation, $mb MB" "$map" "$tmp/850.tmap" "$big" "$tmp/out.csv"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
