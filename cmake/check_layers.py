#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer above its own,
or, inside a layer split into rooms, a header of a room above its own.

Usage: check_layers.py SRC_DIR LAYER[:ROOM,ROOM...]...   (lowest first)

A layer with rooms keeps each room in a sub-folder of its own. A file in a
room may include its own room, the rooms below it and the layers below; it
may not include the layer's façade (the files directly in the layer's
folder), which stands above every room. The façade may include every room.
Higher layers include any header of the layer, as they always could.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]*)"', re.M)


def parse_layers(args):
    """The layers in order, and each split layer's rooms in order."""
    layers, rooms = [], {}
    for arg in args:
        name, _, room_list = arg.partition(":")
        layers.append(name)
        if room_list:
            rooms[name] = room_list.split(",")
    return layers, rooms


def room_of(rest, room_names):
    """The room a path below a layer's folder lies in: None for a façade
    file directly in the folder, "" for a folder that is no room."""
    parts = rest.split("/")
    if len(parts) == 1:
        return None
    return parts[0] if parts[0] in room_names else ""


def violations(src, layer_args):
    layers, rooms = parse_layers(layer_args)
    rank = {name: i for i, name in enumerate(layers)}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        parts = path.relative_to(src).parts
        own = parts[0]
        if own not in rank:
            yield f"{path}: folder {own} is not a known layer"
            continue
        own_room = None
        if own in rooms:
            own_room = room_of("/".join(parts[1:]), rooms[own])
            if own_room == "":
                yield f"{path}: folder {parts[1]} is not a known room of {own}"
                continue
        for match in INCLUDE.finditer(path.read_text(encoding="utf-8", errors="replace")):
            dep, rest = match.group(1), match.group(2)
            if dep not in rank:
                yield f"{path}: includes {dep}/, which is not a known layer"
                continue
            if rank[dep] > rank[own]:
                yield f"{path}: layer {own} includes {dep}/, a layer above it"
                continue
            if dep not in rooms:
                continue
            dep_room = room_of(rest, rooms[dep])
            if dep_room == "":
                yield f"{path}: includes {dep}/{rest}, which is in no room of {dep}"
            elif dep != own or own_room is None:
                continue
            elif dep_room is None:
                yield f"{path}: room {own}/{own_room} includes the façade {dep}/{rest}"
            elif rooms[own].index(dep_room) > rooms[own].index(own_room):
                yield f"{path}: room {own}/{own_room} includes {dep}/{dep_room}/, a room above it"


def main():
    src = pathlib.Path(sys.argv[1])
    found = list(violations(src, sys.argv[2:]))
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
