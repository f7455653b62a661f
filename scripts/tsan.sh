#!/usr/bin/env bash
# Builds everything with ThreadSanitizer into build-tsan/ and runs every test
# there: jobs, tasks, servers, clients and the desktop program all start
# threads. The desktop program's tests need Qt's own libraries left out of
# the check (tests/vemorungui/tsan.supp says why); nothing else is ignored.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=build-tsan
cmake -S . -B "$BUILD_DIR" -G Ninja -DVEMO_SANITIZE=thread -DVEMO_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/vemorungui/tsan.supp"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
