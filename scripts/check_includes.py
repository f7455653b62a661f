#!/usr/bin/env python3
"""Checks that every module under src/ includes headers only of itself and of
the modules it links (its DEPS, followed through), so that the module graph in
docs/ARCHITECTURE.md stays what the build says."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
src = root / "src"
deps = {}
for cmake in src.glob("*/CMakeLists.txt"):
    text = cmake.read_text()
    module = cmake.parent.name
    deps[module] = {m for m in re.findall(r"\bvemo_([a-z0-9]+)\b", text) if m != module}

def reachable(module, seen=None):
    seen = set() if seen is None else seen
    for dep in deps.get(module, ()):
        if dep not in seen:
            seen.add(dep)
            reachable(dep, seen)
    return seen

failures = []
for module in sorted(deps):
    allowed = reachable(module) | {module}
    for path in sorted((src / module).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"([a-z0-9_]+)/', line)
            if m and m.group(1) in deps and m.group(1) not in allowed:
                failures.append(f"{path.relative_to(root)}:{number}: {module} includes "
                                f"{m.group(1)} but does not link it")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
