#!/usr/bin/env bash
# The house style the build enforces: the committed .clang-format, the module
# graph (the code of every folder of src/, apps/ and tests/ includes only
# what its CMakeLists.txt links directly, and docs/ARCHITECTURE.md shows the
# graph the CMakeLists.txt files give) and the checks of .clang-tidy (the
# naming rule, bugprone-* and performance-*), each finding an error. Run from
# anywhere; a build folder with compile_commands.json ($BUILD_DIR, default
# build/) is needed for clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/vemo-format.$$; then
  echo "Files that do not follow .clang-format (run clang-format -i on them):"
  grep -o '^[^:]*' /tmp/vemo-format.$$ | sort -u
  status=1
fi
rm -f /tmp/vemo-format.$$

python3 scripts/check_includes.py || status=1
python3 scripts/module_graph.py --check || status=1

mapfile -t units < <(git ls-files 'src/*.cpp' 'apps/*.cpp')
if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "No $build_dir/compile_commands.json: configure the build before clang-tidy."
  status=1
elif ! printf '%s\n' "${units[@]}" |
    xargs -P "$(nproc)" -n 8 clang-tidy -p "$build_dir" --quiet >/tmp/vemo-tidy.$$ 2>&1; then
  grep -E 'warning:|error:' /tmp/vemo-tidy.$$ | sort -u
  status=1
fi
rm -f /tmp/vemo-tidy.$$
exit $status
