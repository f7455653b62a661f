#!/usr/bin/env bash
# Installs what is missing, builds, and runs the console program over a copy of
# the demo job folder in examples/ (the copy lives in build/demo so the demo's
# inputs can be run again).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/Documents"
cp -r examples/vemoserver "$demo/Documents/vemoserver"
export VEMOSERVERDIR="$PWD/$demo"
export VEMOSERVER_KEYFILE="$PWD/$demo/machine.key"
echo "job folder: $VEMOSERVERDIR/Documents/vemoserver"
cd "$VEMOSERVERDIR/Documents/vemoserver"
# Without arguments the main demo job runs; it ends by itself.
if [ $# -eq 0 ]; then set -- main.json; fi
"$OLDPWD/build/apps/vemorun/vemorun" "$@"
