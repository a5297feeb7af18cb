#!/usr/bin/env python3
"""The layer check (cmake/check_layers.py) lets a legal tree through and
stops a back-include, between layers and between the rooms of a layer; the
real tree passes it with the layers and rooms the build gives it."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402

TESTS = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
ROOT = os.path.join(TESTS, "..")
CHECK = os.path.join(ROOT, "cmake", "check_layers.py")

LAYERS = ["base", "platform", "update:release,transfer,install,run", "ui"]

# A small tree that keeps every rule: each file names what it includes.
LEGAL = {
    "base/error.h": [],
    "platform/fs.h": ["base/error.h"],
    "update/release/release.h": ["base/error.h", "update/release/json.h"],
    "update/release/json.h": [],
    "update/transfer/download.h": ["update/release/release.h", "platform/fs.h"],
    "update/install/store.h": ["update/transfer/download.h", "update/install/patch.h"],
    "update/install/patch.h": ["update/release/release.h"],
    "update/run/play.h": ["update/install/store.h", "update/release/json.h"],
    "update/updater.h": ["update/run/play.h", "update/release/release.h"],
    "update/fetch.cpp": ["update/updater.h", "update/transfer/download.h"],
    "ui/worker.h": ["update/updater.h", "update/install/store.h", "base/error.h"],
}


def build_layers():
    """The layer list the build hands the check, read from CMakeLists.txt."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    layers = re.search(r"set\(TM_LAYERS ([a-z_ ]+)\)", text).group(1).split()
    out = []
    for layer in layers:
        rooms = re.search(rf"set\(TM_ROOMS_{layer} ([a-z_ ]+)\)", text)
        out.append(f"{layer}:{','.join(rooms.group(1).split())}" if rooms else layer)
    return out


def check(src, layers):
    p = subprocess.run([sys.executable, CHECK, src] + layers, capture_output=True, text=True,
                       timeout=60)
    return p.returncode, p.stderr


class CheckLayersTest(unittest.TestCase):
    def check_tree(self, files):
        with tempfile.TemporaryDirectory() as src:
            for path, includes in files.items():
                full = os.path.join(src, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write("#pragma once\n" + "".join(f'#include "{i}"\n' for i in includes))
            return check(src, LAYERS)

    def test_legal_tree_passes(self):
        self.assertEqual(self.check_tree(LEGAL), (0, ""))

    def test_back_includes_fail(self):
        cases = [
            # (file, include added, what the message names)
            ("update/install/store.h", "update/run/play.h", "room update/install includes update/run/"),
            ("update/release/release.h", "update/transfer/download.h",
             "room update/release includes update/transfer/"),
            ("update/transfer/download.h", "update/updater.h", "includes the façade update/updater.h"),
            ("update/run/play.h", "ui/worker.h", "layer update includes ui/"),
            ("platform/fs.h", "update/release/json.h", "layer platform includes update/"),
            ("ui/worker.h", "update/cache/news.h", "which is in no room of update"),
        ]
        for path, include, message in cases:
            with self.subTest(path=path, include=include):
                files = dict(LEGAL)
                files[path] = files[path] + [include]
                code, err = self.check_tree(files)
                self.assertEqual(code, 1)
                self.assertIn(message, err)
                self.assertEqual(len(err.splitlines()), 1, err)

    def test_unknown_room_folder_fails(self):
        files = dict(LEGAL)
        files["update/cache/news.h"] = []
        code, err = self.check_tree(files)
        self.assertEqual(code, 1)
        self.assertIn("folder cache is not a known room of update", err)

    def test_real_tree_passes(self):
        layers = build_layers()
        self.assertIn("update:release,transfer,install,run", layers)
        self.assertEqual(check(os.path.join(ROOT, "src"), layers), (0, ""))


if __name__ == "__main__":
    cli.main()
