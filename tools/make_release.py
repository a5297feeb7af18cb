#!/usr/bin/env python3
"""Builds a release document from a folder holding one game build.

Every file below the folder becomes a game file with its exact size and
SHA-256 digest; its download URL is files/<digest>/<file name>, relative to
the manifest. With --publish the files are also copied into that layout, so
the folder can be served next to the signed manifest:

    publish/launcher/stable.json                   (the envelope, from --sign)
    publish/launcher/files/<digest>/<file name>

The document is not signed here: run the launcher's --sign on it.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import sys

# Windows opens a device for these stems whatever the extension, also with
# spaces before the dot ("nul .txt") and superscript port digits ("COM¹").
RESERVED = re.compile(r"^(CON|PRN|AUX|NUL|(COM|LPT)[0-9\u00b9\u00b2\u00b3])$")
# Only ASCII letters change case here, as in the launcher ("ſ" is not "S").
ASCII_UPPER = str.maketrans("abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")
REQUIRED = {"tarromerund.exe", "tarromerund.pck"}


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(256 * 1024), b""):
            h.update(chunk)
    return h.hexdigest()


def safe_path(path):
    """The launcher's rule for a path inside a version folder."""
    if not path or len(path.encode("utf-8", "surrogatepass")) > 200 or path.startswith("/"):
        return False
    if any(c in path for c in "\\:%"):
        return False
    for segment in path.split("/"):
        if segment in ("", ".", "..") or segment[-1] in " .":
            return False
        stem = segment.split(".")[0].rstrip(" ")
        if RESERVED.match(stem.translate(ASCII_UPPER)):
            return False
    return True


def asset(path, file, publish):
    size = os.path.getsize(file)
    if not 1 <= size <= 2**31:
        sys.exit(f"{path}: size {size} is outside 1..2^31 bytes")
    if not safe_path(path):
        sys.exit(f"{path}: not a name the launcher accepts")
    sha = digest(file)
    url = f"files/{sha}/{os.path.basename(path)}"
    if publish:
        target = os.path.join(publish, "files", sha, os.path.basename(path))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(file, target)
    return {"path": path, "url": url, "sha256": sha, "size": size}


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("game_dir", help="folder with the game build (TarroMerund.exe, TarroMerund.pck, ...)")
    p.add_argument("--launcher", required=True, help="the launcher executable of this release")
    p.add_argument("--version", required=True, help="game version shown to players")
    p.add_argument("--launcher-version", required=True)
    p.add_argument("--generation", type=int, required=True, help="must grow with every release")
    p.add_argument("--news", action="append", default=[], metavar="TITLE=TEXT",
                   help="an English news item (repeatable, at most 5)")
    p.add_argument("--publish", help="also lay the files out for serving under this folder")
    p.add_argument("-o", "--output", required=True, help="release document to write")
    args = p.parse_args()

    if args.generation < 1:
        sys.exit("generation must be at least 1")
    files = []
    for root, dirs, names in os.walk(args.game_dir):
        dirs.sort()
        for name in sorted(names):
            full = os.path.join(root, name)
            rel = os.path.relpath(full, args.game_dir).replace(os.sep, "/")
            files.append(asset(rel, full, args.publish))
    lowered = [f["path"].lower() for f in files]
    if not REQUIRED <= set(lowered):
        sys.exit("the game folder needs TarroMerund.exe and TarroMerund.pck")
    if len(set(lowered)) != len(lowered) or "release.json" in lowered:
        sys.exit("paths must differ in more than letter case, and release.json is reserved")
    if not 2 <= len(files) <= 64:
        sys.exit(f"a release has 2 to 64 game files, not {len(files)}")

    release = {
        "schema": 1,
        "generation": args.generation,
        "launcherVersion": args.launcher_version,
        "launcher": asset("TarroMerundLauncher.exe", args.launcher, args.publish),
        "game": {"version": args.version, "entry": "TarroMerund.exe", "files": files},
    }
    if args.news:
        items = [dict(zip(("title", "text"), n.split("=", 1))) for n in args.news[:5]]
        release["news"] = {"en": [{"title": i["title"], "text": i.get("text", "")} for i in items]}
    total = sum(f["size"] for f in files) + release["launcher"]["size"]
    if total > 2**32:
        sys.exit("a release holds at most 4 GiB")

    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as out:
        json.dump(release, out, indent=2, ensure_ascii=False)
        out.write("\n")


if __name__ == "__main__":
    main()
