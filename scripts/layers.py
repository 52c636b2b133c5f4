#!/usr/bin/python3
"""Prints the folder graph of src/ from its #include "..." lines and fails on
a cycle, or on an include that goes up the layer order written in the top
CMakeLists.txt (TARVIK_LAYERS)."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_order():
    text = open(os.path.join(ROOT, "CMakeLists.txt")).read()
    m = re.search(r"set\(TARVIK_LAYERS([^)]*)\)", text)
    if not m:
        sys.exit("layers: no TARVIK_LAYERS in CMakeLists.txt")
    return m.group(1).split()


def folder_edges():
    edges = {}
    for dirpath, _, files in os.walk(SRC):
        rel = os.path.relpath(dirpath, SRC)
        folder = rel.split(os.sep)[0]
        if folder == ".":
            continue
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(dirpath, name)
            for inc in INCLUDE.findall(open(path, errors="replace").read()):
                # Includes are written from src/ ("netdb/hosts.h"); a bare
                # name is a neighbour in the same folder.
                target = inc.split("/")[0] if "/" in inc else folder
                if not os.path.isdir(os.path.join(SRC, target)):
                    continue
                if target != folder:
                    edges.setdefault(folder, {}).setdefault(target, []).append(
                        os.path.relpath(path, SRC))
    return edges


def find_cycle(edges):
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    order = layer_order()
    rank = {name: i for i, name in enumerate(order)}
    edges = folder_edges()
    for folder in sorted(edges, key=lambda f: rank.get(f, -1)):
        uses = sorted(edges[folder], key=lambda f: rank.get(f, -1))
        print(f"{folder:10} -> {' '.join(uses)}")
    failed = False
    cycle = find_cycle(edges)
    if cycle:
        print("layers: folder cycle: " + " -> ".join(cycle))
        failed = True
    for folder, uses in sorted(edges.items()):
        for target, files in sorted(uses.items()):
            if folder in rank and target in rank and rank[target] > rank[folder]:
                print(f"layers: {folder} includes {target}, which lies above it "
                      f"({', '.join(sorted(set(files)))})")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
