#!/usr/bin/env bash
# Builds the runtime, task and validation tests with ThreadSanitizer into
# build-tsan/ and runs them: the code where jobs run side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=build-tsan
tests=(serv jobfiles tasks_basic tasks_email tasks_exec tasks_files tasks_ftp tasks_odbc tasks_schedule tasks_stop
       tasks_tarquil_lite tasks_validator tasks_x12split valid valid_out vemoedi)
cmake -S . -B "$BUILD_DIR" -G Ninja -DVEMO_SANITIZE=thread -DVEMO_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${tests[@]/#/test_}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
status=0
for t in "${tests[@]}"; do
  echo "== test_$t under ThreadSanitizer"
  (cd "$BUILD_DIR/tests/$t" && "./test_$t" --gtest_brief=1) || status=1
done
exit $status
