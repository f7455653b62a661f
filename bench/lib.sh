# Shell helpers shared by the benchmark drivers; sourced, not run.

# best_of <runs> <setup> <command...>: prints "<seconds> <peak KB>" of the
# fastest run, the seconds to the millisecond (the shell's clock around the
# command; /usr/bin/time gives only hundredths); <setup> is evaluated before
# each run, outside the timing.
best_of() {
  local runs=$1 setup=$2 best="" line secs kb_file TIMEFORMAT=%3R
  shift 2
  kb_file=$(mktemp)
  for _ in $(seq "$runs"); do
    eval "$setup"
    secs=$( { time /usr/bin/time -f "%M" -o "$kb_file" "$@" >/dev/null 2>&1 || true; } 2>&1)
    line="$secs $(tail -1 "$kb_file")"
    if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN{exit !(a<b)}'; then
      best=$line
    fi
  done
  rm -f "$kb_file"
  echo "$best"
}
