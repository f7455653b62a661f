#!/usr/bin/env bash
# AS2 over loopback against the service's own receiver (vemorun with
# VEMOSERVER_AS2_LISTEN), in one run:
#  - a large file (AS2_BENCH_MB, 100 MB by default) signed and encrypted, sent
#    and received with its signed receipt, against `openssl cms -sign`,
#    `openssl cms -encrypt` and `curl` posting the result to the same receiver;
#    the ratio is the baseline's time over ours (1 or more: ours is as fast);
#  - AS2_BENCH_COUNT (1000) small messages one after another, each waiting for
#    its receipt, in messages per second, against the same number of bare
#    HTTP posts of the same file through the same client;
#  - peak memory of the sender and of the receiver.
# Usage: bench/as2/run.sh <build folder>
set -euo pipefail

build=${1:?usage: run.sh <build folder>}
bench="$build/bench/as2/as2bench"
vemorun="$build/apps/vemorun/vemorun"
export TMPDIR=${TMPDIR:-/dev/shm}
tmp=$(mktemp -d "$TMPDIR/as2bench.XXXXXX")
size_mb=${AS2_BENCH_MB:-100}
count=${AS2_BENCH_COUNT:-1000}

# shellcheck source=../lib.sh
source "$(dirname "$0")/../lib.sh"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a == 0) a = 0.01; printf "%.2f", b / a }'; }

# Keys: ours and the partner's; the receiving service plays the partner.
for who in us them; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$who" \
    -keyout "$tmp/$who.key" -out "$tmp/$who.pem" 2>/dev/null
  chmod 600 "$tmp/$who.key"
done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
url="http://127.0.0.1:$port/as2"

partner() {  # partner <folder> <name> <our id> <partner id> <our key> <partner cert> <inbox>
  mkdir -p "$1/partners"
  cat >"$1/partners/$2.json" <<JSON
{"OurID": "$3", "PartnerID": "$4", "URL": "$url", "PartnerCert": "$tmp/$6.pem",
 "OurCert": "$tmp/$5.pem", "OurKey": "$tmp/$5.key", "Sign": "sha-256",
 "Encrypt": "aes256-cbc", "Inbox": "$7"}
JSON
}
partner "$tmp/sender" them US THEM us them "$tmp/unused"
partner "$tmp/service/Documents/vemoserver/as2" us THEM US them us "$tmp/inbox"

# Started without a terminal, vemorun runs as a service: its log is servicelog.txt.
log="$tmp/service/Documents/vemoserver/servicelog.txt"
VEMOSERVERDIR="$tmp/service" VEMOSERVER_AS2_LISTEN="127.0.0.1:$port" \
  VEMOSERVER_AS2_MAX_BYTES=$(((size_mb + 16) * 1024 * 1024)) "$vemorun" </dev/null >/dev/null 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do grep -q "AS2 receiver listening" "$log" 2>/dev/null && break; sleep 0.1; done

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
head -c $((size_mb * 1024 * 1024)) /dev/urandom >"$tmp/big.bin"

# The baseline's message: the same payload part, signed, then encrypted, posted as one.
baseline() {
  printf 'Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n' >"$tmp/entity"
  cat "$tmp/big.bin" >>"$tmp/entity"
  openssl cms -sign -binary -md sha256 -signer "$tmp/us.pem" -inkey "$tmp/us.key" \
    -in "$tmp/entity" -out "$tmp/signed"
  openssl cms -encrypt -binary -aes256 -in "$tmp/signed" -outform DER -out "$tmp/enc" "$tmp/them.pem"
  curl -sS -o /dev/null -H "AS2-From: US" -H "AS2-To: THEM" -H "AS2-Version: 1.2" \
    -H "Message-ID: <bench-$RANDOM$RANDOM@us>" -H "Disposition-Notification-To: us" \
    -H "Disposition-Notification-Options: signed-receipt-protocol=optional, pkcs7-signature; signed-receipt-micalg=optional, sha-256" \
    -H "Content-Type: application/pkcs7-mime; smime-type=enveloped-data" \
    --data-binary @"$tmp/enc" "$url"
}
export -f baseline
export tmp url

read -r o_s o_kb <<<"$(best_of 3 "rm -rf '$tmp/inbox'" "$bench" send "$tmp/sender" them "$tmp/big.bin")"
read -r b_s _ <<<"$(best_of 3 "rm -rf '$tmp/inbox'" bash -c baseline)"
printf '%s MB signed+encrypted, sent and received: ours %ss (sender peak %s MB), openssl+curl %ss, baseline/ours %s\n' \
  "$size_mb" "$o_s" "$((o_kb / 1024))" "$b_s" "$(ratio "$o_s" "$b_s")"

head -c 2000 /dev/urandom | base64 -w 76 >"$tmp/small.txt"
ours=$("$bench" many "$tmp/sender" them "$tmp/small.txt" "$count")
bare=$("$bench" bare "http://127.0.0.1:$port/none" "$tmp/small.txt" "$count")
printf '%s small messages with sync receipts: %s; bare HTTP posts: %s; ratio %s\n' "$count" "$ours" "$bare" \
  "$(awk -v a="${ours% *}" -v b="${bare% *}" 'BEGIN{printf "%.2f", a / b}')"

echo "receiver peak: $(($(awk '/VmHWM/ {print $2}' "/proc/$service/status") / 1024)) MB"
