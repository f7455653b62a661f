#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR); extra arguments go to cmake.
# Warnings are errors, as in CI: the demo and the test command share one build
# with the same flags, so the second of them builds nothing anew.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DVEMO_WERROR=ON "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
