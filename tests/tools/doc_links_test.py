#!/usr/bin/env python3
"""The documentation's link check (tools/check_doc_links.py) names every link
of the README and of docs/ that leads to no file or no heading, lets the
ones that do through, and finds nothing wrong with the real pages."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402

TESTS = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
ROOT = os.path.abspath(os.path.join(TESTS, ".."))
CHECK = os.path.join(ROOT, "tools", "check_doc_links.py")

# A small repository: each page holds links that must pass and links that
# must not, and BROKEN lists exactly the lines the check must print.
PAGES = {
    "README.md": """# Title

![a picture](docs/picture.png) and [a page](docs/guide.md), [a folder](docs/)
[a heading there](docs/guide.md#the-publishers-commands) and
[a repeated one](docs/guide.md#notes-1), [the web](https://example.com/x.md)
[a missing page](docs/nowhere.md)
![a missing picture](docs/missing.png)
[a missing heading](docs/guide.md#no-such-part)
""",
    "docs/guide.md": """# Guide

## The publisher's commands

## Notes

## Notes

## `--check-release`: one line per problem

[up](../README.md) and [here](#notes) and [code](#--check-release-one-line-per-problem)
[a link that
wraps](#the-publishers-commands) and [one that wraps
badly](#nothing-here)

`[inline code](not-a-link.md)` is not a link.

```
[in a fence](not-a-link-either.md)
```
""",
    "docs/picture.png": "",
}
BROKEN = {
    "README.md:6: docs/nowhere.md: no such file",
    "README.md:7: docs/missing.png: no such file",
    "README.md:8: docs/guide.md#no-such-part: no such heading",
    "docs/guide.md:13: #nothing-here: no such heading",
}


def check(root):
    p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout


class DocLinksTest(unittest.TestCase):
    def test_broken_links_are_named_and_good_ones_pass(self):
        with tempfile.TemporaryDirectory() as root:
            for path, text in PAGES.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            code, out = check(root)
            self.assertEqual(set(out.splitlines()), BROKEN)
            self.assertEqual(code, 1)

    def test_real_pages_lead_somewhere(self):
        self.assertEqual(check(ROOT), (0, ""))


if __name__ == "__main__":
    cli.main()
