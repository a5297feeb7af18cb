"""What the command-line tests share: the options CTest passes, paths as the
program under test sees them (Wine maps Linux paths to drive Z:), running a
launcher natively or through the runner, and release assets."""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import unittest

# Set by main(): launcher, test_launcher, runner, bin_dir.
ARGS = None
# Wine's own note when libgcrypt gathers entropy from performance counters;
# Windows prints nothing of the kind.
WINE_DISKPERF_NOTE = b"NOTE: you should run 'diskperf -y'"


def for_program(path):
    """A path as the program under test sees it."""
    if ARGS.runner:
        return "Z:" + os.path.abspath(path).replace("/", "\\")
    return path


def run(exe, *args, cwd=None, env=None):
    cmd = ([ARGS.runner] if ARGS.runner else []) + [exe] + list(args)
    p = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=300)
    err = b"".join(line for line in p.stderr.splitlines(keepends=True)
                   if not line.startswith(WINE_DISKPERF_NOTE))
    return p.returncode, p.stdout, err


def asset(path, data):
    sha = hashlib.sha256(data).hexdigest()
    return {"path": path, "url": f"files/{sha}/{path.rsplit('/', 1)[-1]}", "sha256": sha,
            "size": len(data)}


class ScratchFolder:
    """A test case's files in its own folder, self.dir (made by its setUp),
    gone after each test."""

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--test-launcher", required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--bin-dir", default="")
    ARGS, rest = parser.parse_known_args()
    ARGS.launcher = os.path.abspath(ARGS.launcher)
    ARGS.test_launcher = os.path.abspath(ARGS.test_launcher)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)
