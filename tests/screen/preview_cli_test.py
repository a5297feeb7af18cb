#!/usr/bin/env python3
"""The preview mode of the real executable under Wine: the same bytes on
every run, a 980 x 620 opaque image, an existing file replaced, and a path in
a missing folder reported as the system reports it."""

import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402
from cli_support import for_program, run  # noqa: E402


class PreviewTest(unittest.TestCase):
    def setUp(self):
        if not cli.ARGS.runner:
            self.skipTest("the preview draws with GDI: Windows build only")
        self.dir = tempfile.mkdtemp(prefix="Tarro preview Žofia ")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def preview(self, path):
        return run(cli.ARGS.launcher, "--preview", for_program(path))

    def test_two_runs_give_the_same_opaque_picture(self):
        first = os.path.join(self.dir, "first.png")
        second = os.path.join(self.dir, "second.png")
        with open(second, "wb") as f:
            f.write(b"an older, longer file that the preview must replace" * 1000)
        for path in (first, second):
            self.assertEqual(self.preview(path), (0, b"", b""))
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
        status, out, err = self.preview(path)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.count(b"\n"), 1, err)
        self.assertIn(b"out.png", err)
        self.assertIn(b"path", err.lower())
        self.assertFalse(os.path.exists(os.path.dirname(path)))


if __name__ == "__main__":
    cli.main()
