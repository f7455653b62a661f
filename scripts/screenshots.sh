#!/usr/bin/env bash
# Takes the README's pictures of the desktop program: the real program under
# Xvfb over a copy of the demo job folder, driven with xdotool, each window
# captured with ImageMagick's import.
# Usage: scripts/screenshots.sh <vemorungui program> [output folder, default docs]
set -euo pipefail
cd "$(dirname "$0")/.."
prog=$(realpath "${1:?usage: screenshots.sh <vemorungui program> [output folder]}")
out=$(realpath -m "${2:-docs}")
mkdir -p "$out"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/shots.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

export VEMOSERVERDIR="$tmp/home" APPDATA="$tmp/appdata" VEMOSERVER_KEYFILE="$tmp/machine.key"
jobs="$VEMOSERVERDIR/Documents/vemoserver"
mkdir -p "$jobs" "$APPDATA"
cp -r examples/vemoserver/. "$jobs/"
mkdir -p "$jobs/archive"

# Two more jobs: one that copies the inbox and then waits, so that it is
# running with log rows, and one whose folder is missing, so that it shows a
# last error.
task() { printf '{"UID": "%s", "Name": "%s", %s}' "$(cat /proc/sys/kernel/random/uuid)" "$1" "$2"; }
cat >"$jobs/inbound.json" <<JSON
{"Options": {"Verbose": false, "StopOnError": true, "EmailOnError": false,
  "TaskTypes": ["fileop", "fileop", "validator", "log", "pause"]},
 "Tasks": [
  $(task fileop '"Dir": "inbox", "FilePattern": "*.edi", "Action": 4'),
  $(task fileop '"Dir": "inbox", "FilePattern": "*.*", "DestDir": "archive", "Action": 0'),
  $(task validator '"InputDir": "inbox", "FilePattern": "*.edi", "OutputDir": "reports", "FailDir": "fail", "SuccessDir": "success", "Format": "html,997", "AK2": true, "AK3": true'),
  $(task log '"Text": "Inbound files archived and validated"'),
  $(task pause '"Seconds": 300')]}
JSON
cat >"$jobs/partner.json" <<JSON
{"Options": {"Verbose": false, "StopOnError": true, "EmailOnError": true,
  "Server": "mail.example.com:25", "Addr": "edi@example.com", "Password": "secret",
  "To": "operator@example.com", "Subject": "Partner job failed", "Body": "See the job log.",
  "TaskTypes": ["fileop", "ftp"]},
 "Tasks": [
  $(task fileop '"Dir": "/data/partner/out", "FilePattern": "*.997", "Action": 4'),
  $(task ftp '"Send": true, "Host": "ftp.partner.example:21", "Dir": "/data/partner/out", "FilePattern": "*.997", "RemoteDir": "in", "SSL": true, "User": "vemo", "Password": "secret"')]}
JSON

# A window wide enough for the log list's three columns: the layout file the
# program restores at start (placement, then the six docked controls, of which
# the job and task list widths count).
mkdir -p "$APPDATA/quessel/vemoserver"
printf '%s\n' '{"WindowState":"0 1 -1 -1 -1 -1 20 30 1580 590","Controls":[{"X":0,"Y":0,"Width":1560,"Height":30},{"X":0,"Y":30,"Width":400,"Height":500},{"X":400,"Y":30,"Width":20,"Height":500},{"X":420,"Y":30,"Width":460,"Height":500},{"X":880,"Y":30,"Width":20,"Height":500},{"X":900,"Y":30,"Width":660,"Height":500}]}' \
  >"$APPDATA/quessel/vemoserver/layout.json"

cat >"$tmp/drive.sh" <<'DRIVE'
set -euo pipefail
cd "$JOBS"
"$PROG" &
prog_pid=$!
win=$(timeout 30 xdotool search --sync --name '^Quessel VEMO Server$' | head -1)
sleep 1
xdotool windowfocus --sync "$win"
read -r wx wy < <(xdotool getwindowgeometry --shell "$win" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click --repeat "${3:-1}" --delay 120 1; sleep 0.6; }
shot() { sleep 0.8; import -window "$1" "$OUT/$2"; }
# A dialog that does not open within 15 s fails the run with a picture of the screen.
dialog() {
  timeout 15 xdotool search --sync --name "^$1\$" | head -1 | grep . ||
    { import -window root "$OUT/failed.png"; echo "no dialog $1, see $OUT/failed.png" >&2; exit 1; }
}
# Without a window manager the modal dialog has the keyboard focus already.
dismiss() { xdotool key Escape; sleep 0.5; }

# Jobs in the list: ftp, inbound, main, move, odbc, partner, split, translate, validate.
# Job rows are 18 pixels high (they carry an icon), task rows 14.
row() { echo $((77 + 18 * $1)); }
taskrow() { echo $((77 + 14 * $1)); }
click 60 "$(row 5)"          # partner: its folder is missing, so it fails at once
xdotool key ctrl+F5; sleep 1.5
click 60 "$(row 1)"          # inbound: runs, copies, validates, then waits
xdotool key ctrl+F5; sleep 3
shot "$win" mainwindow.png

xdotool key ctrl+8; sleep 1.5   # stop it: editing is open again
click 60 "$(row 5)"
xdotool key ctrl+o
d=$(dialog Job); xdotool mousemove 0 0; shot "$d" jobdialog.png; dismiss

click 480 "$(taskrow 1)" 2       # the partner job's FTP task
d=$(dialog 'FTP Task'); shot "$d" ftpdialog.png; dismiss
click 60 "$(row 1)"
click 480 "$(taskrow 2)" 2       # the inbound job's validator task
d=$(dialog 'Validation Task'); shot "$d" validatordialog.png; dismiss

# The map editor: Map > New from sample... on a real 850, an element of its
# BEG segment selected, and the preview of the sample.
click 100 10                     # the Map menu
xdotool key Down Down Return
d=$(dialog 'New Map from Sample')
xdotool type --delay 5 "$SAMPLE"; xdotool key Return
ed=$(timeout 30 xdotool search --sync --name '^Map Editor - New map' | head -1)
sleep 2
xdotool windowfocus --sync "$ed"
xdotool key Down Down Down Right Down Down Down; sleep 1.5   # BEG03
shot "$ed" mapeditor.png
# A field script tried on a sample value with Test, which runs beside the window.
read -r ex ey < <(xdotool getwindowgeometry --shell "$ed" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
edclick() { xdotool mousemove $((ex + $1)) $((ey + $2)) click 1; sleep 0.4; }
edclick 860 210; xdotool type --delay 5 '{{ .ToUpperCase .Input | printf "PO-%s" }}'
edclick 815 262; xdotool type --delay 5 'order 1001'
edclick 1148 262; sleep 1.5
shot "$ed" mapeditor-test.png
kill "$prog_pid"
DRIVE
# The map editor's sample: the first small valid 850 of the shared X12 files.
shared=${VEMO_SHARED_DIR:-../shared}
sample="$tmp/partner-850.x12"
cp "$shared/x12-samples/$(awk -F'\t' '$2 == "valid" && $4 == "850" && $8 < 2000 {print $1; exit}' \
  "$shared/x12-samples/index.tsv")" "$sample"
JOBS="$jobs" PROG="$prog" OUT="$out" SAMPLE="$sample" xvfb-run -a -s "-screen 0 1600x900x24" bash "$tmp/drive.sh"
echo "pictures in $out"
