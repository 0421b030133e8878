#!/usr/bin/env python3
"""The include graph of the code against its floors: every #include "dir/..." of a program's source
(not tests, not benchmarks) must point at a room its floor may use, and no two files outside
framework/ may include each other, directly or round a circle.

usage: check-floors.py SOURCE_ROOT"""
import os
import re
import sys

# What each room may include besides itself. A room is a top folder, or a folder of cli/.
MAY_USE = {
    'protocol': set(),
    'platform': set(),
    'serial': {'platform'},
    'framework': {'platform'},
    'controls': {'framework', 'platform'},
    'app': {'controls', 'framework', 'serial', 'protocol', 'platform'},
    'camsim': {'protocol', 'platform'},
    'cli/bus': {'protocol', 'platform'},
    'cli/ports': {'serial', 'platform'},
    'cli/host': {'cli/bus', 'cli/ports', 'serial', 'protocol', 'platform'},
    'cli/scan': {'cli/host', 'cli/bus', 'cli/ports', 'serial', 'protocol', 'platform'},
    'cli/commands': {'cli/scan', 'cli/host', 'cli/bus', 'cli/ports', 'serial', 'protocol', 'platform', 'camsim'},
    'cli': {'cli/commands', 'cli/scan', 'cli/host', 'cli/bus', 'cli/ports', 'serial', 'protocol', 'platform',
            'version'},
}
CIRCLES_ALLOWED = ('framework/',)  # the class library's classes know each other, as their model does
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
PLATFORM_DIRS = re.compile(r'/(posix|win32)/')


def room_of(path):
    parts = [p for p in path.split('/') if p not in ('posix', 'win32')]
    if parts[0] == 'cli' and len(parts) > 2:
        return 'cli/' + parts[1]
    return parts[0]


def unit_of(path):
    return PLATFORM_DIRS.sub('/', os.path.splitext(path)[0])


def main():
    root = sys.argv[1]
    edges, faults = {}, []
    for top in MAY_USE:
        if '/' in top:
            continue
        for d, _, files in os.walk(os.path.join(root, top)):
            for f in files:
                if not f.endswith(('.h', '.cpp')):
                    continue
                path = os.path.relpath(os.path.join(d, f), root).replace(os.sep, '/')
                text = open(os.path.join(d, f), encoding='utf-8', errors='replace').read()
                for target in INCLUDE.findall(text):
                    if '/' not in target or not os.path.exists(os.path.join(root, target)):
                        continue  # a header of the same folder's build, or a generated one
                    src, dst = room_of(path), room_of(target)
                    if dst != src and dst not in MAY_USE.get(src, set()) and dst.split('/')[0] != 'version':
                        faults.append(f'{path}: includes {target} ({src} may not use {dst})')
                    if unit_of(target) != unit_of(path):
                        edges.setdefault(unit_of(path), set()).add(unit_of(target))
    # Circles between units (Tarjan's strongly connected components).
    index, low, stack, on, count = {}, {}, [], set(), [0]

    def visit(v):
        index[v] = low[v] = count[0]
        count[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            ring = []
            while True:
                w = stack.pop()
                on.discard(w)
                ring.append(w)
                if w == v:
                    break
            if len(ring) > 1 and not all(u.startswith(CIRCLES_ALLOWED) for u in ring):
                faults.append('include circle: ' + ' -> '.join(sorted(ring)))

    sys.setrecursionlimit(10000)
    for v in list(edges):
        if v not in index:
            visit(v)
    for f in faults:
        print(f)
    print(f'{len(edges)} units, {sum(len(e) for e in edges.values())} includes between them, {len(faults)} fault(s)')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
