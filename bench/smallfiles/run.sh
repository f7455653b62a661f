#!/usr/bin/env bash
# The file tasks that write outputs per input, over many small files, against
# the durable floor (floor.py: the same file work in plain system calls, each
# output flushed once, each folder once at the end) on the same files in the
# same run. Each task and its floor run twice, alternating; files per second
# and the ratio of the task to its floor are printed for each run.
#
#   validator  5010 837 of 1.3 KB: validate, HTML report and 997, move the
#              input to the success folder (the floor writes two outputs of
#              the sizes the task wrote and renames the input)
#   split      the same 837 (one transaction set: one output per input)
#   mapper     a 4010 850 of the demo folder with its 850_to_csv map
#   copy, move the 837, copied or moved into another folder
#   ftp, sftp  receive from vsftpd or sshd on loopback (the floor reads the
#              server's folder directly and deletes there)
#
# Usage: bench/smallfiles/run.sh <build folder or smallfiles program> [kind...]
#        SMALL_FILES sets the number of files (default 5000 for the
#        validator, 2000 for the others); TMPDIR must be on the disk to
#        measure (not tmpfs), by default /var/tmp.
set -euo pipefail

target=${1:?usage: run.sh <build folder or smallfiles program> [kind...]}
shift
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(validator split mapper copy move ftp sftp)
bin="$target/bench/smallfiles/smallfiles"
[ -f "$target" ] && bin="$target"
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
shared=${VEMO_SHARED_DIR:-$source_dir/../shared}
export TMPDIR=${TMPDIR:-/var/tmp}
tmp=$(mktemp -d "$TMPDIR/smallfiles.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    exec 3>&-
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

sample837="$shared/x12-samples/5010-837-lfh-2.x12"
sample850="$source_dir/examples/vemoserver/mapin/po-1001.edi"
map850="$tmp/850_to_csv.tmap"
cp "$source_dir/examples/vemoserver/maps/850_to_csv.tmap" "$map850"

# make_inputs <dir> <count> <sample>
make_inputs() {
  rm -rf "$1"
  mkdir -p "$1"
  for i in $(seq -f "%05g" "$2"); do cp "$3" "$1/f$i.x12"; done
  sync -f "$1"
}

fresh() { rm -rf "$@"; mkdir -p "$@"; }

# The outputs a task wrote: "<outputs per input> <sizes for floor.py>".
output_shape() {  # <out> <inputs> <ext...>
  local out=$1 inputs=$2 sizes="" count=0
  shift 2
  for ext in "$@"; do
    local n bytes
    n=$(find "$out" -maxdepth 1 -type f -name "*$ext" | wc -l)
    bytes=$(find "$out" -maxdepth 1 -type f -name "*$ext" -printf '%s\n' | awk '{s+=$1} END{print s+0}')
    count=$((count + n))
    [ "$n" -gt 0 ] && sizes="$sizes${sizes:+,}$((bytes / n))"
  done
  echo "$count $sizes"
}

rate() { awk -v n="$1" -v s="$2" 'BEGIN{ if (s <= 0) s = 0.001; printf "%.0f", n / s }'; }
ratio() { awk -v t="$1" -v f="$2" 'BEGIN{ if (t <= 0) t = 0.001; printf "%.2f", f / t }'; }

# bench <kind> <count> <sample> <floor args...>: the task and its floor, twice.
# The floor's sizes come from what the task wrote in its first run.
report() {  # <kind> <count> <task s> <floor s> <run>
  printf '%-9s run %s: %5d files  task %6.2f s %6s files/s | floor %6.2f s %6s files/s | task/floor %s\n' \
    "$1" "$5" "$2" "$3" "$(rate "$2" "$3")" "$4" "$(rate "$2" "$4")" "$(ratio "$3" "$4")"
}

run_local() {  # <kind> <count> <sample> <exts> <floor mode> [task arg]
  local kind=$1 count=$2 sample=$3 exts=$4 mode=$5 arg=${6:-}
  local in="$tmp/in" out="$tmp/out" done="$tmp/done" shape sizes t f
  for run in 1 2; do
    make_inputs "$in" "$count" "$sample"
    fresh "$out" "$done"
    [ "$kind" = validator ] && arg=$done
    t=$("$bin" "$kind" "$in" "$out" $arg)
    if [ "$run" = 1 ]; then
      # shellcheck disable=SC2086
      shape=$(output_shape "$out" "$count" $exts)
      sizes=${shape#* }
      [ "$exts" = "-" ] && sizes=""
      [ "$exts" = "in" ] && sizes="in"
    fi
    make_inputs "$in" "$count" "$sample"
    fresh "$out" "$done"
    case $mode in
      move) f=$("$here/floor.py" "$in" "$out" "$sizes" --move-to "$done") ;;
      moveonly) f=$("$here/floor.py" "$in" "$out" "" --move-to "$out") ;;
      *) f=$("$here/floor.py" "$in" "$out" "$sizes") ;;
    esac
    report "$kind" "$count" "$t" "$f" "$run"
  done
}

start_servers() {
  mkfifo "$tmp/hold"
  "$bin" serve <"$tmp/hold" >"$tmp/servers" &
  server_pid=$!
  exec 3>"$tmp/hold"
  for _ in $(seq 100); do grep -q READY "$tmp/servers" && return; sleep 0.2; done
  echo "the servers did not start" >&2
  exit 1
}

run_remote() {  # <kind> <count>
  local kind=$1 count=$2 out="$tmp/out" t f addr user pw dir remote
  [ -n "$server_pid" ] || start_servers
  if [ "$kind" = ftp ]; then
    read -r _ addr dir < <(grep '^ftp ' "$tmp/servers")
    user=anonymous pw=guest remote=/in
  else
    read -r _ addr user pw dir < <(grep '^sftp ' "$tmp/servers")
    remote=$dir
    VEMOSERVER_KNOWNHOSTS=$(grep '^knownhosts ' "$tmp/servers" | cut -d' ' -f2)
    export VEMOSERVER_KNOWNHOSTS
  fi
  for run in 1 2; do
    find "$dir" -maxdepth 1 -type f -delete
    for i in $(seq -f "%05g" "$count"); do cp "$sample837" "$dir/f$i.x12"; done
    sync -f "$dir"
    fresh "$out"
    t=$("$bin" "$kind" "$remote" "$out" "$addr $user $pw")
    for i in $(seq -f "%05g" "$count"); do cp "$sample837" "$dir/f$i.x12"; done
    sync -f "$dir"
    fresh "$out"
    f=$("$here/floor.py" "$dir" "$out" in --delete)
    report "$kind" "$count" "$t" "$f" "$run"
  done
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg); files in $TMPDIR ($(df -T "$TMPDIR" | awk 'NR==2{print $2}'))"
for kind in "${kinds[@]}"; do
  case $kind in
    validator) run_local validator "${SMALL_FILES:-5000}" "$sample837" ".html .997" move ;;
    split) run_local split "${SMALL_FILES:-2000}" "$sample837" ".x12" plain ;;
    mapper) run_local mapper "${SMALL_FILES:-2000}" "$sample850" ".csv" plain "$map850" ;;
    copy) run_local copy "${SMALL_FILES:-2000}" "$sample837" in plain ;;
    move) run_local move "${SMALL_FILES:-2000}" "$sample837" - moveonly ;;
    ftp | sftp) run_remote "$kind" "${SMALL_FILES:-2000}" ;;
    *) echo "unknown kind $kind" >&2; exit 2 ;;
  esac
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
