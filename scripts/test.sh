#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# scripts/build.sh makes warnings errors, as in CI; a build by hand leaves
# them warnings.
if [ "${SANITIZE:-0}" = 1 ]; then
  export BUILD_DIR=build-asan
  bash scripts/build.sh -DVEMO_SANITIZE=ON -DVEMO_BENCH=OFF
else
  export BUILD_DIR=build
  bash scripts/build.sh
fi
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)"
