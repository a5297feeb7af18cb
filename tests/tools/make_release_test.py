#!/usr/bin/env python3
"""The publisher's release builder accepts exactly the file names the
launcher accepts: tools/make_release.py goes through the launcher's own
--make-release, checked here against the table the launcher's tests read."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402

TESTS = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
TOOL = os.path.join(TESTS, "..", "tools", "make_release.py")
# Names Wine shows a Windows program under another (short) name.
WINE_MANGLED = set('\\:*?"<>|') | {chr(c) for c in range(1, 0x20)}


def shown(path):
    """A name as the tool prints it: control characters as escapes, so a
    name can never drive the publisher's terminal."""
    return "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7f else c for c in path)


def can_exist(path):
    """Whether the host can hold a file under exactly this relative name,
    as the program under test will see it."""
    if not path or path.startswith("/"):
        return False
    segments = path.split("/")
    if any(s in ("", ".", "..") or len(s.encode()) > 255 for s in segments):
        return False
    if cli.ARGS.runner and (WINE_MANGLED & set(path) or any(s[-1] in " ." for s in segments)):
        return False
    return True


def publishable(path, safe):
    """A launcher checks a file's URL too, files/<64 hex digits>/<file name>,
    with the same rule: 200 bytes at most, and a '#' would end its path."""
    name = path.rsplit("/", 1)[-1]
    return safe and len(("files/" + "0" * 64 + "/" + name).encode()) <= 200 and "#" not in name


class FileNames(unittest.TestCase):
    def test_same_rule_as_the_launcher(self):
        with open(os.path.join(TESTS, "support", "asset_paths.json"), encoding="utf-8") as f:
            cases = [(p, safe) for p, safe in json.load(f) if can_exist(p)]
        self.assertGreater(len(cases), 20)
        for path, safe in cases:
            with self.subTest(path=path):
                work = tempfile.mkdtemp(prefix="Tarro release Žofia ")
                try:
                    game = os.path.join(work, "game")
                    for name, data in [("TarroMerund.exe", b"exe"), ("TarroMerund.pck", b"pck"),
                                       (path, b"file")]:
                        os.makedirs(os.path.dirname(os.path.join(game, name)), exist_ok=True)
                        with open(os.path.join(game, name), "wb") as f:
                            f.write(data)
                    with open(os.path.join(work, "launcher.exe"), "wb") as f:
                        f.write(b"launcher")
                    p = subprocess.run(
                        [sys.executable, TOOL, game, "--launcher", os.path.join(work, "launcher.exe"),
                         "--version", "1", "--launcher-version", "1.0.10", "--generation", "1",
                         "--publish", os.path.join(work, "publish"),
                         "-o", os.path.join(work, "release.json"),
                         "--tool", cli.ARGS.launcher, "--runner", cli.ARGS.runner,
                         "--no-game-check"],
                        capture_output=True, timeout=300)
                    err = p.stderr.decode("utf-8", "replace").rstrip("\r\n")
                    if publishable(path, safe):
                        self.assertEqual(p.returncode, 0, err)
                        with open(os.path.join(work, "release.json"), encoding="utf-8") as f:
                            paths = [a["path"] for a in json.load(f)["game"]["files"]]
                        self.assertIn(path, paths)
                    else:
                        self.assertEqual((p.returncode, err), (1, "unsafe file name: " + shown(path)))
                finally:
                    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    cli.main()
