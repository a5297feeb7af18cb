#!/usr/bin/env python3
"""The publisher's release builder accepts exactly the asset paths the
launcher accepts: both are checked against one shared table."""

import importlib.util
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(HERE, ".."))
TOOL = os.path.join(TESTS, "..", "tools", "make_release.py")


def load_tool():
    loader_spec = importlib.util.spec_from_file_location("make_release", TOOL)
    module = importlib.util.module_from_spec(loader_spec)
    loader_spec.loader.exec_module(module)
    return module


class AssetPaths(unittest.TestCase):
    def test_same_rule_as_the_launcher(self):
        tool = load_tool()
        with open(os.path.join(TESTS, "support", "asset_paths.json"), encoding="utf-8") as f:
            cases = json.load(f)
        for path, safe in cases:
            with self.subTest(path=path):
                self.assertEqual(tool.safe_path(path), safe)


if __name__ == "__main__":
    # The harness passes the launcher's options to every command-line test;
    # this one needs none of them.
    unittest.main(argv=sys.argv[:1])
