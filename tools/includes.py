#!/usr/bin/env python3
"""Checks the includes of src/ and interpreter/ against the layers.

  tools/includes.py           prints each fault, then one line of counts;
                              exits 1 when there is a fault

Two faults are looked for:
  * a loop: a file that, through its own includes, comes back to itself
    (two headers that include each other, or a longer ring);
  * an upward include: a file of folder A including a header of folder B
    where the library of A does not link B's, directly or through others.

The layers are read from src/CMakeLists.txt (krv_layer(NAME DEPS...)) and
interpreter/CMakeLists.txt (krvcmd_lib links krv_fs); main.cpp stands on app
and line_main.cpp on line. Only quoted includes are followed; a name is
looked up beside the including file, then under src/.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
INTERPRETER = ROOT / "interpreter"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LAYER = re.compile(r"krv_layer\((\w+)((?:\s+krv_\w+)*)\)")
SUFFIXES = {".cpp", ".h"}


def layers():
    direct = {}
    for name, deps in LAYER.findall((SRC / "CMakeLists.txt").read_text()):
        direct[name] = [d[len("krv_"):] for d in deps.split()]
    direct["interpreter"] = ["fs"]
    direct["main.cpp"] = ["app"]
    direct["line_main.cpp"] = ["line"]
    below = {}

    def reach(name):
        if name not in below:
            below[name] = set()
            for dep in direct.get(name, []):
                below[name] |= {dep} | reach(dep)
        return below[name]

    for name in direct:
        reach(name)
    return below


def unit(path):
    """The layer a file belongs to."""
    rel = path.relative_to(ROOT)
    if rel.parts[0] == "interpreter":
        return "interpreter"
    if len(rel.parts) == 2:  # src/main.cpp, src/line_main.cpp
        return rel.parts[1]
    return rel.parts[1]


def resolve(including, name):
    for base in (including.parent, SRC):
        candidate = (base / name).resolve()
        if candidate.is_file():
            return candidate
    return None


def main():
    files = sorted(p.resolve() for d in (SRC, INTERPRETER) for p in d.rglob("*") if p.suffix in SUFFIXES)
    graph = {}
    for path in files:
        graph[path] = [t for t in (resolve(path, n) for n in INCLUDE.findall(path.read_text())) if t]
    below = layers()
    faults = 0
    edges = 0
    for path, targets in graph.items():
        for target in targets:
            edges += 1
            a, b = unit(path), unit(target)
            if a != b and b not in below.get(a, set()):
                faults += 1
                print(f"upward: {path.relative_to(ROOT)} ({a}) includes {target.relative_to(ROOT)} ({b})")
    for ring in loops(graph):
        faults += 1
        print("loop: " + " -> ".join(str(p.relative_to(ROOT)) for p in ring + ring[:1]))
    print(f"{len(files)} files, {edges} includes, {faults} faults")
    return 1 if faults else 0


def loops(graph):
    """The strongly connected components of more than one file (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in graph.get(v, []):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            ring = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                ring.append(w)
                if w == v:
                    break
            if len(ring) > 1 or v in graph.get(v, []):
                found.append(sorted(ring))

    for v in graph:
        if v not in index:
            visit(v)
    return found


if __name__ == "__main__":
    sys.exit(main())
