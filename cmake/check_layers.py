#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer above its own.

Usage: check_layers.py SRC_DIR LAYER...   (layers from lowest to highest)
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def violations(src, layers):
    rank = {name: i for i, name in enumerate(layers)}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        own = path.relative_to(src).parts[0]
        if own not in rank:
            yield f"{path}: folder {own} is not a known layer"
            continue
        for match in INCLUDE.finditer(path.read_text(encoding="utf-8", errors="replace")):
            dep = match.group(1)
            if dep not in rank:
                yield f"{path}: includes {dep}/, which is not a known layer"
            elif rank[dep] > rank[own]:
                yield f"{path}: layer {own} includes {dep}/, a layer above it"


def main():
    src = pathlib.Path(sys.argv[1])
    found = list(violations(src, sys.argv[2:]))
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
