#!/usr/bin/env python3
"""The preview mode of the real executable under Wine: the same bytes on
every run, a 980 x 620 opaque image, an existing file replaced, and a path in
a missing folder reported as the system reports it."""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def for_program(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(*args):
    p = subprocess.run([ARGS.runner, ARGS.launcher] + list(args), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=300)
    return p.returncode, p.stdout, p.stderr


class PreviewTest(unittest.TestCase):
    def setUp(self):
        if not ARGS.runner:
            self.skipTest("the preview draws with GDI: Windows build only")
        self.dir = tempfile.mkdtemp(prefix="Tarro preview Žofia ")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_two_runs_give_the_same_opaque_picture(self):
        first = os.path.join(self.dir, "first.png")
        second = os.path.join(self.dir, "second.png")
        with open(second, "wb") as f:
            f.write(b"an older, longer file that the preview must replace" * 1000)
        for path in (first, second):
            self.assertEqual(run("--preview", for_program(path)), (0, b"", b""))
        with open(first, "rb") as f:
            data = f.read()
        with open(second, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
        # Colour type 2: RGB without alpha, so every pixel is opaque.
        self.assertEqual((width, height, depth, colour), (980, 620, 8, 2))
        # No temporary file is left beside them.
        self.assertEqual(sorted(os.listdir(self.dir)), ["first.png", "second.png"])

    def test_missing_folder(self):
        path = os.path.join(self.dir, "missing", "out.png")
        status, out, err = run("--preview", for_program(path))
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.count(b"\n"), 1, err)
        self.assertIn(b"out.png", err)
        self.assertIn(b"path", err.lower())
        self.assertFalse(os.path.exists(os.path.dirname(path)))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--test-launcher", required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--bin-dir", default="")
    ARGS, rest = parser.parse_known_args()
    ARGS.launcher = os.path.abspath(ARGS.launcher)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
