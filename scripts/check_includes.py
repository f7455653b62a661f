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
sys.path.insert(0, str(root / "scripts"))
from cmakelinks import linked, modules  # noqa: E402

# Libraries whose headers are included under another folder name than
# vemo_<folder> (the desktop program's window library); tools/x12db's
# converter library is x12db_convert.
aliases = {"gui": "vemorungui"}
include = re.compile(r'\s*#\s*include\s+"([a-z0-9_]+)/')


def allowed_of(cmake):
    names = {aliases.get(name, name) for name in linked(cmake)}
    if "x12db_convert" in cmake.read_text():
        names.add("x12db")
    return names | {cmake.parent.name}


# Include roots that a check applies to: the modules and the programs whose
# headers other code includes by folder.
checked_roots = modules(root) | {"vemorungui", "x12db"}

failures = []
for cmake in sorted(root.glob("*/*/CMakeLists.txt")):
    folder = cmake.parent
    if folder.parent.name not in ("src", "apps", "tests"):
        continue
    allowed = allowed_of(cmake)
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
