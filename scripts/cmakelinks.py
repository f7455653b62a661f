"""What the CMakeLists.txt files of the tree link, read the one way that the
include check (check_includes.py) and the module graph (module_graph.py)
share."""
import re

_library = re.compile(r"\bvemo_([a-z0-9]+)\b")


def modules(root):
    """The modules: the folders of src/ with a CMakeLists.txt."""
    return {p.parent.name for p in (root / "src").glob("*/CMakeLists.txt")}


def linked(cmake):
    """The names X of the vemo_X libraries that the CMakeLists.txt `cmake` names."""
    return set(_library.findall(cmake.read_text()))
