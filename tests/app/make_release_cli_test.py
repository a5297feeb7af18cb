#!/usr/bin/env python3
"""--make-release through the real executables (natively or under Wine): the
release tree and document it writes pass --sign and --verify-release, and
its refusals are one line on standard error with exit status 1."""

import base64
import binascii
import hashlib
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402
from cli_support import for_program, run  # noqa: E402

SOURCE_DIR = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))


class MakeRelease(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="Tarro release Žofia čítač ")
        self.write("game/TarroMerund.exe", b"game executable")
        self.write("game/TarroMerund.pck", os.urandom(1 << 20))
        self.write("game/data/日本 語.txt", b"text")
        self.write("launcher.exe", b"launcher executable")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        with open(self.path(name), "wb") as f:
            f.write(data)

    def make(self, folder="game", exe=None, *more):
        return run(exe or cli.ARGS.launcher, "--make-release", for_program(self.path(folder)),
                   "--launcher-file", for_program(self.path("launcher.exe")),
                   "--game-version", "2.0", "--launcher-version", "1.0.10", "--generation", "3",
                   "--publish", for_program(self.path("publish/launcher")),
                   "--output", for_program(self.path("release.json")), *more)

    def test_file_hosts_go_into_the_document(self):
        hosts = ["https://b.example.test/launcher/", "https://c.example.test/"]
        self.assertEqual(self.make("game", None, "--file-hosts", " , ".join(hosts)), (0, b"", b""))
        with open(self.path("release.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["fileHosts"], hosts)
        os.remove(self.path("release.json"))
        self.assertEqual(self.make(), (0, b"", b""))
        with open(self.path("release.json"), encoding="utf-8") as f:
            self.assertNotIn("fileHosts", json.load(f))
        os.remove(self.path("release.json"))
        rule = b": an https:// address ending in /, without credentials or query\n"
        for host in ("http://b.example.test/launcher/", "https://user:pw@b.example.test/",
                     "https://b.example.test/launcher"):
            with self.subTest(host):
                self.assertEqual(self.make("game", None, "--file-hosts", host),
                                 (1, b"", b"invalid file host " + host.encode() + rule))
                self.assertFalse(os.path.exists(self.path("release.json")))

    def test_rollout_and_channel_go_into_the_document(self):
        def document(*more):
            self.assertEqual(self.make("game", None, *more), (0, b"", b""))
            with open(self.path("release.json"), encoding="utf-8") as f:
                release = json.load(f)
            os.remove(self.path("release.json"))
            return release

        plain = document()
        for member in ("rollout", "rolloutKey", "channel"):
            self.assertNotIn(member, plain)
        self.assertIs(plain["required"], True)
        # A key is drawn for each new staged release unless one is given.
        first, second = document("--rollout", "5"), document("--rollout", "5")
        for staged in (first, second):
            self.assertEqual(staged["rollout"], 5)
            self.assertRegex(staged["rolloutKey"], "^[0-9a-f]{32}$")
        self.assertNotEqual(first["rolloutKey"], second["rolloutKey"])
        key = first["rolloutKey"]
        halted = document("--rollout", "0", "--rollout-key", key, "--channel", "beta")
        self.assertEqual((halted["rollout"], halted["rolloutKey"], halted["channel"]),
                         (0, key, "beta"))

        cases = [
            (["--rollout", "101"], b"rollout must be a percentage from 0 to 100"),
            (["--rollout", "-2"], b"rollout must be a percentage from 0 to 100"),
            (["--rollout", "5", "--rollout-key", key.upper()],
             b"rollout key must be 32 lower-case hexadecimal digits"),
            (["--channel", "Beta"],
             b"invalid channel Beta: up to 32 of a-z, 0-9, '.', '_' and '-'"),
        ]
        for options, message in cases:
            with self.subTest(options):
                self.assertEqual(self.make("game", None, *options), (1, b"", message + b"\n"))
                self.assertFalse(os.path.exists(self.path("release.json")))

    def test_release_tree_passes_sign_and_verify(self):
        self.assertEqual(self.make(), (0, b"", b""))
        with open(self.path("release.json"), encoding="utf-8") as f:
            release = json.load(f)
        assets = release["game"]["files"] + [release["launcher"]]
        self.assertEqual([a["path"] for a in assets],
                         ["TarroMerund.exe", "TarroMerund.pck", "data/日本 語.txt",
                          "TarroMerundLauncher.exe"])
        for a in assets:
            with open(self.path("publish/launcher/" + a["url"]), "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), a["sha256"])
        index = release["game"]["files"][1]["chunkIndex"]
        pack_sha = release["game"]["files"][1]["sha256"]
        with open(self.path(f"publish/launcher/files/{pack_sha}/{index['sha256']}.chunks"),
                  "rb") as f:
            data = f.read()
        self.assertEqual((hashlib.sha256(data).hexdigest(), len(data)),
                         (index["sha256"], index["size"]))

        with open(os.path.join(SOURCE_DIR, "support", "test_key.txt"), encoding="ascii") as f:
            seed, public = f.read().splitlines()[1:3]
        self.write("key.json", json.dumps(
            {"privateKey": base64.b64encode(binascii.unhexlify(seed + public)).decode()}).encode())
        self.assertEqual(run(cli.ARGS.launcher, "--sign", for_program(self.path("release.json")),
                             "--key-file", for_program(self.path("key.json")), "--output",
                             for_program(self.path("publish/launcher/stable.json"))),
                         (0, b"", b""))
        self.assertEqual(run(cli.ARGS.test_launcher, "--verify-release",
                             for_program(self.path("publish/launcher/stable.json"))),
                         (0, b"SIGNED_RELEASE_OK\n", b""))

    def test_refusals(self):
        self.write("unsafe/TarroMerund.exe", b"exe")
        self.write("unsafe/TarroMerund.pck", b"pck")
        self.write("unsafe/100%.txt", b"x")
        # Made on Linux, where letter case tells these apart (under Wine too:
        # the launcher there reads this folder as Linux holds it).
        for name in ("TarroMerund.exe", "TarroMerund.pck", "data/level.bin", "Data"):
            self.write("one name/" + name, b"x")
        for name in ("TarroMerund.exe", "TarroMerund.pck", "LONGFI~1.DAT", "longfilename.dat"):
            self.write("short name/" + name, b"x")
        cases = [
            ("missing folder", "no such folder",
             b"build folder not found: " + for_program(self.path("no such folder")).encode()),
            ("unsafe file name", "unsafe", b"unsafe file name: 100%.txt"),
            ("a file and a folder in other case", "one name",
             b"a file and a folder differ only in letter case: Data, data/level.bin"),
            ("short name", "short name",
             b"name shaped like a Windows short name (a ~ in 8.3 characters): LONGFI~1.DAT"),
        ]
        for name, folder, message in cases:
            with self.subTest(name):
                self.assertEqual(self.make(folder), (1, b"", message + b"\n"))
                self.assertFalse(os.path.exists(self.path("release.json")))


if __name__ == "__main__":
    cli.main()
