#!/usr/bin/env python3
"""Checks the direction of the #include "..." lines between the source folders.

The layers run app -> ui -> store -> platform -> base: a file may include files of
its own layer and of the layers to its right, never to its left; and the screens
(ui/) reach the system only through the engine, so never include platform/ except
its one interface for them, platform/Desktop.h, which itself includes nothing else
of platform/ (so the door cannot widen through it).
tests/, tools/ and bench/ may include anything. Inside one layer (its subfolders
too) and inside any other folder the files form no circle: a file and its header
count as one unit, and a unit that includes another's header depends on it.
Prints each offence as file:line and exits with 1 when there is one.

    tools/check-includes.py [--direction-only] [root]
"""

import os
import re
import sys

LAYERS = ["app", "ui", "store", "platform", "base"]
FREE = {"tests", "tools", "bench"}
# Layers to the right that a layer still may not include, and why.
SKIPPED_OVER = {("ui", "platform"): "the screens reach the system through store/"}
# The headers of a skipped-over layer that the layer still may include: each is a
# small interface of its own and may include no other file of its layer.
SKIP_DOORS = {("ui", "platform"): {"platform/Desktop.h"}}
SOURCE_EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".c")
SKIPPED = {"build", ".git", "node_modules", "__pycache__"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

# Circles that are still being taken apart, each as the set of its units. A circle
# whose units all belong to one of these is reported, but does not fail the check (a
# known circle may shrink on its way out; it may not grow or take in new units); a
# known circle that is gone is reported too, so the list does not outlive them.
KNOWN_CIRCLES = [
]


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED and not d.startswith("build-"))
        for name in sorted(files):
            if name.endswith(SOURCE_EXTENSIONS):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, including, target):
    """The included file as a path below root, or None when it is not in the tree
    (a generated header, a system one)."""
    for candidate in (os.path.join(os.path.dirname(including), target), target):
        path = os.path.normpath(candidate).replace(os.sep, "/")
        if not path.startswith("../") and os.path.isfile(os.path.join(root, path)):
            return path
    return None


def layer_of(path):
    top = path.split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS else None


def unit_of(path):
    return os.path.splitext(path)[0]


def read_includes(root, files):
    """(file, line number, included file) for each #include "..." found in the tree."""
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if match:
                    target = resolve(root, path, match.group(1))
                    if target is not None:
                        yield path, number, target


def direction_offences(includes):
    offences = []
    for path, number, target in includes:
        own, other = layer_of(path), layer_of(target)
        if own is None:
            continue
        to = target.split("/", 1)[0] + "/"
        if other is None or other < own:
            offences.append(f"{path}:{number}: {LAYERS[own]}/ may not include {to} ({target})")
        elif target in SKIP_DOORS.get((LAYERS[own], LAYERS[other]), set()):
            continue
        elif (LAYERS[own], LAYERS[other]) in SKIPPED_OVER:
            why = SKIPPED_OVER[(LAYERS[own], LAYERS[other])]
            offences.append(f"{path}:{number}: {LAYERS[own]}/ may not include {to} ({target}): {why}")
    doors = {door: layer for (_, layer), headers in SKIP_DOORS.items() for door in headers}
    for path, number, target in includes:
        if path in doors and target.split("/", 1)[0] == doors[path]:
            offences.append(f"{path}:{number}: {path} is a door into {doors[path]}/ and may include no other "
                            f"file of it ({target})")
    return offences


def strongly_connected(graph):
    """Tarjan's components of the graph {node: {successor: ...}}, each sorted."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for successor in sorted(graph.get(node, {})):
            if successor not in index:
                visit(successor)
                low[node] = min(low[node], low[successor])
            elif successor in on_stack:
                low[node] = min(low[node], index[successor])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            components.append(sorted(component))

    sys.setrecursionlimit(max(1000, 4 * len(graph) + 100))
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return components


def cycle_through(graph, members):
    """One closed path through the component, from its first member back to it."""
    start, inside = members[0], set(members)
    previous, queue = {start: None}, [start]
    while queue:
        node = queue.pop(0)
        for successor in sorted(graph.get(node, {})):
            if successor == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if successor in inside and successor not in previous:
                previous[successor] = node
                queue.append(successor)
    return [start, start]


def circle_offences(includes, known):
    # unit -> {unit it includes: (file, line) of the first such include}, within one
    # layer (its subfolders too: platform/ and platform/linux/) or one other folder
    graph = {}
    for path, number, target in includes:
        a, b = unit_of(path), unit_of(target)
        own = layer_of(path)
        same = own == layer_of(target) if own is not None else os.path.dirname(path) == os.path.dirname(target)
        if a != b and same:
            graph.setdefault(a, {}).setdefault(b, (path, number))
            graph.setdefault(b, {})

    offences, reports, seen = [], [], set()
    for members in strongly_connected(graph):
        if len(members) < 2:
            continue
        names = frozenset(members)
        cycle = cycle_through(graph, members)
        where = "%s:%d" % graph[cycle[0]][cycle[1]]
        text = f"{where}: include circle: {' -> '.join(cycle)}"
        if len(members) > len(cycle) - 1:
            text += f" (with {', '.join(m for m in members if m not in cycle)})"
        holding = [k for k in known if names <= k]
        if holding:
            seen.update(holding)
            reports.append("known " + text)
        else:
            offences.append(text)

    for names in known:
        if names not in seen:
            reports.append("gone: the known circle of " + ", ".join(sorted(names)) + " (take it off the list)")
    return offences, reports


def check(root, known=None, circles=True):
    """The offences (file:line texts) and the reports of known circles."""
    known = [frozenset(c) for c in (KNOWN_CIRCLES if known is None else known)]
    includes = list(read_includes(root, list(source_files(root))))
    offences, reports = circle_offences(includes, known) if circles else ([], [])
    return direction_offences(includes) + offences, reports


def main():
    arguments = sys.argv[1:]
    circles = "--direction-only" not in arguments
    arguments = [a for a in arguments if a != "--direction-only"]
    root = os.path.abspath(arguments[0] if arguments else os.path.join(os.path.dirname(__file__), ".."))
    offences, reports = check(root, circles=circles)
    for line in reports:
        print(line)
    for line in offences:
        print(line, file=sys.stderr)
    if offences:
        print(f"check-includes: {len(offences)} include(s) against the layers "
              "app -> ui -> store -> platform -> base, or in a circle", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
