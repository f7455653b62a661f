# Shell helpers shared by the benchmark drivers; sourced, not run.

# best_of <runs> <setup> <command...>: prints "<seconds> <peak KB>" of the
# fastest run; <setup> is evaluated before each run, outside the timing.
best_of() {
  local runs=$1 setup=$2 best="" line
  shift 2
  for _ in $(seq "$runs"); do
    eval "$setup"
    line=$(/usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN{exit !(a<b)}'; then
      best=$line
    fi
  done
  echo "$best"
}
