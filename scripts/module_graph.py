#!/usr/bin/env python3
"""Prints the module graph that the CMakeLists.txt files give: the direct
vemo_<module> links of every module of src/ and of every program of apps/,
one line per module, grouped by layer (a module's layer is one above the
highest layer it links), the programs first and base last.

  module_graph.py           prints the graph
  module_graph.py --check   fails when docs/ARCHITECTURE.md holds another one
  module_graph.py --update  writes it into docs/ARCHITECTURE.md"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "scripts"))
from cmakelinks import linked, modules as module_names  # noqa: E402

page = root / "docs" / "ARCHITECTURE.md"
begin = "<!-- module graph: scripts/module_graph.py -->"
end = "<!-- end of module graph -->"


def links(cmake, modules):
    """The modules that `cmake` links, leaving out its own library."""
    return sorted(linked(cmake) & modules - {cmake.parent.name})


def graph():
    modules = module_names(root)
    deps = {m: links(root / "src" / m / "CMakeLists.txt", modules) for m in modules}
    layer = {}

    def layer_of(m, path=()):
        if m in path:
            sys.exit("module cycle: " + " -> ".join(path + (m,)))
        if m not in layer:
            layer[m] = 1 + max((layer_of(d, path + (m,)) for d in deps[m]), default=-1)
        return layer[m]

    groups = {}
    for m in sorted(modules):
        groups.setdefault(layer_of(m), []).append((m, deps[m]))
    programs = [(p.parent.name, links(p, modules))
                for p in sorted((root / "apps").glob("*/CMakeLists.txt"))]
    width = max(len(name) for name in modules | {p for p, _ in programs})
    lines = ["programs (apps/)"]
    lines += [f"  {p:<{width}} -> {', '.join(d)}" for p, d in programs]
    for n in sorted(groups, reverse=True):
        lines.append(f"layer {n}")
        lines += [f"  {m:<{width}} -> {', '.join(d) or '(nothing of ours)'}" for m, d in groups[n]]
    return "\n".join(lines) + "\n"


def block():
    return f"{begin}\n```\n{graph()}```\n{end}"


def main():
    if len(sys.argv) == 1:
        sys.stdout.write(graph())
        return 0
    if sys.argv[1:] not in (["--check"], ["--update"]):
        sys.stderr.write(__doc__ + "\n")
        return 2
    text = page.read_text()
    found = re.search(re.escape(begin) + r".*?" + re.escape(end), text, re.S)
    if not found:
        print(f"{page.relative_to(root)}: no module graph between {begin} and {end}")
        return 1
    if sys.argv[1:] == ["--update"]:
        page.write_text(text[:found.start()] + block() + text[found.end():])
        return 0
    if found.group(0) != block():
        print(f"{page.relative_to(root)}: the module graph is not what the CMakeLists.txt files "
              "say; regenerate it with python3 scripts/module_graph.py --update")
        return 1
    return 0


sys.exit(main())
