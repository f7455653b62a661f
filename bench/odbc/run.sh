#!/usr/bin/env bash
# Measures the ODBC tasks against isql (unixODBC's own client) in one run, on
# SQLite and on PostgreSQL (a server started here on loopback):
#   exec:  10,000 runs of a one-row odbc_exec through the task path (connect
#          from the driver manager's pool, execute, close, log row) against
#          the same 10,000 statements sent by isql over one connection; also
#          the layer on one open connection
#   fetch: a query of 1,000,000 rows fetched through the layer against isql
#   has:   peak memory of one odbc_has over those 1,000,000 rows against one
#          over a single row
# Times are the CPU time (user + system) of the best of three runs, with its
# wall time beside: on a shared machine the wall time mostly measures the
# other loads. The databases live in /dev/shm when it exists, so that disk
# waits do not enter either side.
# Usage: bench/odbc/run.sh <build folder or odbcbench program>
set -euo pipefail

target=${1:?usage: run.sh <build folder or odbcbench program>}
bin="$target/bench/odbc/odbcbench"
[ -f "$target" ] && bin="$target"
bin=$(realpath "$bin")
base=${TMPDIR:-/tmp}
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && base=/dev/shm
tmp=$(mktemp -d "$base/odbcbench.XXXXXX")
chmod 755 "$tmp"
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_pg=()
if [ "$(id -u)" = 0 ]; then as_pg=(setpriv --reuid=nobody --regid=nogroup --clear-groups); fi
cleanup() {
  [ -f "$tmp/pg/data/postmaster.pid" ] && "${as_pg[@]}" "$pgbin/pg_ctl" -D "$tmp/pg/data" -s -m fast stop || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# best_cpu <runs> <setup> <command...>: prints "<cpu seconds> <wall seconds>
# <peak KB>" of the run with the least CPU time; <setup> runs before each.
best_cpu() {
  local runs=$1 setup=$2 best="" line
  shift 2
  for _ in $(seq "$runs"); do
    eval "$setup"
    line=$(/usr/bin/time -f "%U %S %e %M" "$@" 2>&1 >/dev/null | tail -1 |
      awk '{ printf "%.2f %s %s", $1 + $2, $3, $4 }')
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN{exit !(a<b)}'; then
      best=$line
    fi
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b == 0) b = 0.01; printf "%.2f", a / b }'; }
per() { awk -v s="$1" -v n="$2" 'BEGIN{ printf "%.0f us", s * 1e6 / n }'; }
rate() { awk -v s="$1" -v n="$2" 'BEGIN{ if (s == 0) s = 0.01; printf "%.0f", n / s }'; }
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

# A driver configuration of the run's own, with the driver manager's pool on.
printf '[ODBC]\nPooling=Yes\n\n[SQLite3]\nDriver=libsqlite3odbc.so\n\n[PostgreSQL]\nDriver=psqlodbcw.so\n' \
  >"$tmp/odbcinst.ini"
: >"$tmp/odbc.ini"
export ODBCSYSINI="$tmp" ODBCINSTINI=odbcinst.ini ODBCINI="$tmp/odbc.ini"

# PostgreSQL as a user process on a free loopback port.
mkdir "$tmp/pg"
[ "$(id -u)" = 0 ] && chown nobody "$tmp/pg"
echo bench-Pw-1 >"$tmp/pw"
"${as_pg[@]}" "$pgbin/initdb" -D "$tmp/pg/data" -U vemo --pwfile="$tmp/pw" --auth-local=trust \
  --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync >/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$tmp/pg/data" -l "$tmp/pg/log" -w -s \
  -o "-p $port -k $tmp/pg -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off" start

pg="DRIVER={PostgreSQL};Server=127.0.0.1;Port=$port;Database=postgres;UID=vemo;PWD=bench-Pw-1"
lite="DRIVER={SQLite3};Database=$tmp/bench.db;SyncPragma=OFF"
sql() { isql -b -k "$1" >/dev/null; }  # statements on stdin

sql "$pg" <<<"create table t(id int primary key, n int); insert into t values (1, 0)"
sqlite3 "$tmp/bench.db" "create table t(id integer primary key, n integer); insert into t values (1, 0);
  create table big(id integer, name text, amount double);
  with recursive c(x) as (select 1 union all select x + 1 from c where x < 1000000)
  insert into big select x, 'row ' || x, x * 0.5 from c;"

runs=10000
update="update t set n = n + 1 where id = 1"
for _ in $(seq "$runs"); do echo "$update"; done >"$tmp/updates.sql"
big_pg="select g, 'row ' || g, g * 0.5 from generate_series(1, 1000000) g"
big_lite="select id, name, amount from big"

for db in SQLite PostgreSQL; do
  if [ "$db" = SQLite ]; then conn=$lite big=$big_lite; else conn=$pg big=$big_pg; fi
  echo "== $db: $runs one-row statements (CPU per statement, wall in brackets)"
  read -r isql_c isql_w _ <<<"$(best_cpu 3 : sh -c "isql -b -k '$conn' <'$tmp/updates.sql' >/dev/null")"
  read -r task_c task_w _ <<<"$(best_cpu 3 "rm -f '$tmp/job.csv'" "$bin" task "$conn" "$update" "$runs" "$tmp/job")"
  read -r open_c open_w _ <<<"$(best_cpu 3 : "$bin" open "$conn" "$update" "$runs")"
  echo "isql, one connection: $(per "$isql_c" "$runs") ($(per "$isql_w" "$runs")); odbc_exec task: $(per "$task_c" "$runs") ($(per "$task_w" "$runs")); layer, one connection: $(per "$open_c" "$runs") ($(per "$open_w" "$runs"))"
  echo "task/isql ratio: $(ratio "$task_c" "$isql_c") CPU, $(ratio "$task_w" "$isql_w") wall (target at most 1.5)"

  echo "== $db: 1,000,000 rows"
  read -r isqlf_c isqlf_w _ <<<"$(best_cpu 3 : sh -c "echo \"$big\" | isql -b -d, -k '$conn' >/dev/null")"
  read -r fetch_c fetch_w fetch_kb <<<"$(best_cpu 3 : "$bin" fetch "$conn" "$big")"
  echo "isql: ${isqlf_c}s CPU, ${isqlf_w}s wall ($(rate "$isqlf_w" 1000000) rows/s); layer: ${fetch_c}s CPU, ${fetch_w}s wall ($(rate "$fetch_w" 1000000) rows/s), peak memory $((fetch_kb / 1024)) MB"
  echo "layer/isql rows per second: $(ratio "$isqlf_c" "$fetch_c") CPU, $(ratio "$isqlf_w" "$fetch_w") wall (target at least 0.8)"

  echo "== $db: odbc_has over 1,000,000 rows"
  read -r _ one_w one_kb <<<"$(best_cpu 1 : "$bin" has "$conn" "select 1" "$tmp/has")"
  read -r _ has_w has_kb <<<"$(best_cpu 1 : "$bin" has "$conn" "$big" "$tmp/has")"
  echo "one row: ${one_w}s, peak $((one_kb / 1024)) MB; 1,000,000 rows: ${has_w}s, peak $((has_kb / 1024)) MB"
  if [ "$db" = PostgreSQL ]; then
    read -r _ decl_w decl_kb <<<"$(best_cpu 1 : "$bin" has "$conn;UseDeclareFetch=1" "$big" "$tmp/has")"
    echo "with UseDeclareFetch=1: ${decl_w}s, peak $((decl_kb / 1024)) MB"
  fi
done
