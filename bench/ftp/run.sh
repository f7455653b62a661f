#!/usr/bin/env bash
# Sends and receives one large file over loopback with FTP, FTP with TLS and
# SFTP, with this system's client and with curl, against the same servers
# (vsftpd, and OpenSSH's sshd) in the same run: throughput of each, the
# ratio of ours to curl's, and peak memory.
# Usage: bench/ftp/run.sh <build folder or ftpbench program>
#        (FTP_BENCH_MB overrides the 1024 MB size; files live in $TMPDIR,
#        by default /dev/shm, so that the disk does not set the pace)
set -euo pipefail

target=${1:?usage: run.sh <build folder or ftpbench program>}
bin="$target/bench/ftp/ftpbench"
[ -f "$target" ] && bin="$target"
export TMPDIR=${TMPDIR:-/dev/shm}
tmp=$(mktemp -d "$TMPDIR/ftpbench.XXXXXX")
size_mb=${FTP_BENCH_MB:-1024}

# shellcheck source=../lib.sh
source "$(dirname "$0")/../lib.sh"

mbps() { awk -v mb="$1" -v s="$2" 'BEGIN{ if (s == 0) s = 0.01; printf "%.0f", mb * 1.048576 / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a == 0) a = 0.01; printf "%.2f", b / a }'; }

# The servers run until their stdin closes.
mkfifo "$tmp/hold"
"$bin" serve <"$tmp/hold" >"$tmp/servers" &
server_pid=$!
exec 3>"$tmp/hold"
trap 'exec 3>&-; wait "$server_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do grep -q READY "$tmp/servers" && break; sleep 0.2; done
read -r _ ftp_addr ftp_dir < <(grep '^ftp ' "$tmp/servers")
read -r _ ftps_addr ftps_dir < <(grep '^ftps ' "$tmp/servers")
read -r _ sftp_addr sftp_user sftp_pw sftp_dir < <(grep '^sftp ' "$tmp/servers")
read -r _ ca < <(grep '^ca ' "$tmp/servers")
read -r _ known < <(grep '^knownhosts ' "$tmp/servers")
export SSL_CERT_FILE=$ca VEMOSERVER_KNOWNHOSTS=$known

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
head -c $((size_mb * 1024 * 1024)) /dev/urandom >"$tmp/src.bin"
for d in "$ftp_dir" "$ftps_dir" "$sftp_dir"; do
  cp "$tmp/src.bin" "$d/big.bin"
  chmod 666 "$d/big.bin"
done

# row <proto> <direction> <ours command...> -- <curl command...>
row() {
  local proto=$1 dir=$2 ours=() theirs=()
  shift 2
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  read -r o_s o_kb <<<"$(best_of 3 "rm -f '$tmp/got.bin'" "${ours[@]}")"
  read -r c_s c_kb <<<"$(best_of 3 "rm -f '$tmp/got.bin'" "${theirs[@]}")"
  printf '%-5s %-8s ours %5s MB/s %6s MB peak | curl %5s MB/s %6s MB peak | ours/curl %s\n' \
    "$proto" "$dir" "$(mbps "$size_mb" "$o_s")" "$((o_kb / 1024))" \
    "$(mbps "$size_mb" "$c_s")" "$((c_kb / 1024))" "$(ratio "$o_s" "$c_s")"
}

echo "== ${size_mb} MB over loopback"
row ftp receive "$bin" get ftp "$ftp_addr" anonymous guest /in/big.bin "$tmp/got.bin" -- \
  curl -sS -o "$tmp/got.bin" "ftp://anonymous:guest@$ftp_addr/in/big.bin"
row ftp send "$bin" put ftp "$ftp_addr" anonymous guest "$tmp/src.bin" /in/up.bin -- \
  curl -sS -T "$tmp/src.bin" "ftp://anonymous:guest@$ftp_addr/in/up.bin"
row ftps receive "$bin" get ftps "$ftps_addr" anonymous guest /in/big.bin "$tmp/got.bin" -- \
  curl -sS --ssl-reqd --cacert "$ca" -o "$tmp/got.bin" "ftp://anonymous:guest@$ftps_addr/in/big.bin"
row ftps send "$bin" put ftps "$ftps_addr" anonymous guest "$tmp/src.bin" /in/up.bin -- \
  curl -sS --ssl-reqd --cacert "$ca" -T "$tmp/src.bin" "ftp://anonymous:guest@$ftps_addr/in/up.bin"
row sftp receive "$bin" get sftp "$sftp_addr" "$sftp_user" "$sftp_pw" "$sftp_dir/big.bin" "$tmp/got.bin" -- \
  curl -sS -k -u "$sftp_user:$sftp_pw" -o "$tmp/got.bin" "sftp://$sftp_addr$sftp_dir/big.bin"
row sftp send "$bin" put sftp "$sftp_addr" "$sftp_user" "$sftp_pw" "$tmp/src.bin" "$sftp_dir/up.bin" -- \
  curl -sS -k -u "$sftp_user:$sftp_pw" -T "$tmp/src.bin" "sftp://$sftp_addr$sftp_dir/up.bin"
