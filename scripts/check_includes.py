#!/usr/bin/env python3
"""Checks that the code of every folder under src/, apps/ and tests/ includes
headers only of itself and of the libraries its CMakeLists.txt links
directly, so that the module graph in docs/ARCHITECTURE.md stays what the
build says: a module that uses another names it, even when it comes along
through a third."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent

# Libraries whose headers are included under another folder name than
# vemo_<folder>.
aliases = {"gui": "vemorungui", "x12db_convert": "x12db"}
library = re.compile(r"\bvemo_([a-z0-9]+)\b|\b(x12db_convert)\b")
include = re.compile(r'\s*#\s*include\s+"([a-z0-9_]+)/')


def linked(cmake_text):
    names = set()
    for m in library.finditer(cmake_text):
        name = m.group(1) or m.group(2)
        names.add(aliases.get(name, name))
    return names


modules = {p.parent.name for p in (root / "src").glob("*/CMakeLists.txt")}
# Include roots that a check applies to: the modules and the programs whose
# headers other code includes by folder.
checked_roots = modules | set(aliases.values())

failures = []
for cmake in sorted(root.glob("*/*/CMakeLists.txt")):
    folder = cmake.parent
    if folder.parent.name not in ("src", "apps", "tests"):
        continue
    own = folder.name
    if folder.parent.name == "apps" and own == "vemorungui":
        own = "vemorungui"
    allowed = linked(cmake.read_text()) | {own}
    if folder.parent.name == "src":
        allowed.discard(None)
    for path in sorted(folder.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = include.match(line)
            if m and m.group(1) in checked_roots and m.group(1) not in allowed:
                failures.append(f"{path.relative_to(root)}:{number}: includes {m.group(1)}/ "
                                f"but {cmake.relative_to(root)} does not link it")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
