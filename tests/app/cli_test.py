#!/usr/bin/env python3
"""Drives the real launcher executables (natively or under Wine) through the
command-line modes: option errors, help, licence, offline release checks and
the order in which modes win over each other."""

import base64
import binascii
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402
from cli_support import asset, for_program, run  # noqa: E402

SOURCE_DIR = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
# PKCS#8 wrapping of a raw Ed25519 seed, so openssl can sign with the test key.
PKCS8_ED25519_PREFIX = "302e020100300506032b657004220420"


def read_test_seed():
    with open(os.path.join(SOURCE_DIR, "support", "test_key.txt"), encoding="ascii") as f:
        return f.read().splitlines()[1].strip()


class Workspace:
    """A folder whose name has spaces and non-ASCII letters, as players' do."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="Tarro test Žofia čítač ")
        self.key_der = os.path.join(self.path, "test key.der")
        with open(self.key_der, "wb") as f:
            f.write(binascii.unhexlify(PKCS8_ED25519_PREFIX + read_test_seed()))

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def file(self, name, data):
        p = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def sign(self, payload):
        msg = self.file("payload.bin", payload)
        sig = subprocess.run(
            ["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", self.key_der, "-keyform", "DER",
             "-in", msg],
            check=True, capture_output=True).stdout
        assert len(sig) == 64
        return json.dumps({"payload": base64.b64encode(payload).decode(),
                           "signature": base64.b64encode(sig).decode()}, indent=2).encode()


def release(**changes):
    r = {
        "schema": 1,
        "generation": 3,
        "launcherVersion": "1.0.10",
        "launcher": asset("TarroMerundLauncher.exe", b"launcher"),
        "game": {
            "version": "1.4.2",
            "entry": "TarroMerund.exe",
            "files": [asset("TarroMerund.exe", b"exe"), asset("tarromerund.pck", b"pck"),
                      asset("data/Žofia level.dat", b"level")],
        },
        "news": {"en": [{"title": "Patch", "text": "Fixes"}]},
    }
    for key, edit in changes.items():
        edit(r)
    return json.dumps(r, ensure_ascii=False).encode()


class LauncherCli(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()

    def tearDown(self):
        self.ws.close()

    def envelope_file(self, payload, name="signed release Ž.json"):
        return self.ws.file(name, self.ws.sign(payload))

    def test_release_rules(self):
        def set_(path, value):
            def edit(r):
                target = r
                for k in path[:-1]:
                    target = target[k]
                target[path[-1]] = value
            return edit

        tampered = self.ws.sign(release())
        env = json.loads(tampered)
        payload = bytearray(base64.b64decode(env["payload"]))
        payload[payload.index(b"1.4.2")] = ord("2")
        env["payload"] = base64.b64encode(bytes(payload)).decode()

        valid = self.ws.sign(release())
        cases = [
            ("valid", valid, 0, b"SIGNED_RELEASE_OK\n", b""),
            ("valid padded to exactly 1 MiB", valid + b" " * ((1 << 20) - len(valid)), 0,
             b"SIGNED_RELEASE_OK\n", b""),
            ("oversized", valid + b" " * ((1 << 20) + 1 - len(valid)), 1, b"",
             b"oversized manifest\n"),
            ("tampered payload", json.dumps(env).encode(), 1, b"",
             b"invalid release signature\n"),
            ("schema 2", self.ws.sign(release(e=set_(["schema"], 2))), 1, b"",
             b"invalid release\n"),
            ("asset of size 0",
             self.ws.sign(release(e=lambda r: r["game"]["files"][2].update(size=0))), 1, b"",
             b"invalid asset\n"),
            ("absolute asset URL",
             self.ws.sign(release(e=lambda r: r["game"]["files"][1].update(
                 url="https://cdn.example.test/" + r["game"]["files"][1]["url"]))), 1, b"",
             b"invalid asset URL\n"),
            ("reserved path",
             self.ws.sign(release(e=lambda r: r["game"]["files"].append(
                 asset("Release.json", b"x")))), 1, b"", b"duplicate or reserved asset\n"),
            ("no pack file",
             self.ws.sign(release(e=lambda r: r["game"]["files"].pop(1))), 1, b"",
             b"incomplete game\n"),
        ]
        for name, envelope, status, out, err in cases:
            with self.subTest(name):
                path = self.ws.file("release Ž.json", envelope)
                got = run(cli.ARGS.test_launcher, "--verify-release", for_program(path))
                self.assertEqual(got, (status, out, err))

    def test_product_build_rejects_test_signature(self):
        # The product of the test tree carries no trust key: it says so, as
        # its window does, rather than blaming the signature.
        path = self.envelope_file(release())
        got = run(cli.ARGS.launcher, "--verify-release", for_program(path))
        self.assertEqual(got, (1, b"", b"launcher trust key missing\n"))

    def test_verify_release_read_error(self):
        for name in ("missing Ž.json", ""):
            with self.subTest(name or "a folder"):
                status, out, err = run(cli.ARGS.test_launcher, "--verify-release",
                                       for_program(os.path.join(self.ws.path, name)))
                self.assertEqual((status, out), (1, b""))
                self.assertTrue(err.endswith(b"\n") and err.count(b"\n") == 1, err)

    def test_license_prints_the_notice_byte_for_byte(self):
        with open(os.path.join(SOURCE_DIR, "..", "assets", "LICENSE-runtime.txt"), "rb") as f:
            notice = f.read()
        self.assertIn(b"GCC RUNTIME LIBRARY EXCEPTION", notice)
        self.assertNotIn(b"\n", notice.replace(b"\r\n", b""), "bare LF in the notice")
        for exe in (cli.ARGS.launcher, cli.ARGS.test_launcher):
            with self.subTest(os.path.basename(exe)):
                self.assertEqual(run(exe, "--license"), (0, notice, b""))

    def test_unknown_option_and_help(self):
        key = os.path.join(self.ws.path, "new key.json")
        cases = [
            ("unknown option after a mode", ["--generate-key", for_program(key), "--bogus"], 2,
             b"unknown option: -bogus\n"),
            ("missing value", ["--license", "--sign"], 2, b"option needs a value: -sign\n"),
            ("apply-self not a number", ["--apply-self", "12a", "--license"], 2,
             b'invalid value "12a" for option -apply-self: not a 64-bit integer\n'),
            ("help", ["--help", "--license"], 0, b""),
            ("short help", ["-h"], 0, b""),
        ]
        before = sorted(os.listdir(self.ws.path))
        for name, args, status, complaint in cases:
            with self.subTest(name):
                got_status, out, err = run(cli.ARGS.test_launcher, *args, cwd=self.ws.path)
                self.assertEqual((got_status, out), (status, b""))
                self.assertTrue(err.startswith(complaint + b"Usage: "), err)
                listed = [line.split()[0] for line in err.decode().splitlines()[1:]
                          if line.startswith("  -")]
                self.assertEqual(listed, sorted(listed))
                self.assertIn("-verify-release", listed)
                # Offered only by the build that can render it.
                self.assertEqual("-preview" in listed, bool(cli.ARGS.runner))
                self.assertEqual(sorted(os.listdir(self.ws.path)), before, "a mode ran")

    def test_mode_order(self):
        valid = self.envelope_file(release())
        key = os.path.join(self.ws.path, "new key.json")
        png = os.path.join(self.ws.path, "náhľad obrazovky.png")
        with open(os.path.join(SOURCE_DIR, "..", "assets", "LICENSE-runtime.txt"), "rb") as f:
            notice = f.read()

        # License wins over every other mode and creates nothing.
        got = run(cli.ARGS.test_launcher, "--generate-key", for_program(key), "--verify-release",
                  for_program(valid), "--license")
        self.assertEqual(got, (0, notice, b""))
        self.assertFalse(os.path.exists(key))

        # An empty generate-key does not select that mode; sign does, ahead of
        # verify-release (which would have succeeded).
        status, out, err = run(cli.ARGS.test_launcher, "--generate-key", "", "--sign",
                               for_program(os.path.join(self.ws.path, "missing.json")),
                               "--verify-release", for_program(valid))
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.count(b"\n"), 1, err)

        # verify-release comes before apply-self.
        got = run(cli.ARGS.test_launcher, "--apply-self", "5", "--verify-release", for_program(valid))
        self.assertEqual(got, (0, b"SIGNED_RELEASE_OK\n", b""))

        # apply-self 5 runs the helper, not the preview.
        status, out, err = run(cli.ARGS.test_launcher, "--preview", for_program(png), "--apply-self",
                               "5", "--target", for_program(key))
        self.assertEqual((status, out), (1, b""))
        self.assertNotIn(b"preview", err)
        self.assertFalse(os.path.exists(png))

        # apply-self 0 or negative falls through to the preview.
        for pid in ("0", "-4"):
            with self.subTest(apply_self=pid):
                status, out, err = run(cli.ARGS.test_launcher, "--apply-self", pid, "--preview",
                                       for_program(png))
                if status == 0:
                    self.assertTrue(os.path.exists(png))
                else:
                    self.assertEqual(status, 1)
                    self.assertIn(b"preview", err)
                    self.assertEqual(err.count(b"\n"), 1, err)

    def test_window_mode_start_checks(self):
        local = os.path.join(self.ws.path, "Local App Data ž")
        root = os.path.join(local, "TarroMerund", "Launcher")
        cases = [
            ("product build without a trust key", cli.ARGS.launcher, for_program(local),
             b"launcher trust key missing"),
        ]
        # Wine sets LOCALAPPDATA itself for a program started from Linux, so
        # the folder-dependent rows run natively only.
        if not cli.ARGS.runner:
            cases.append(("no LOCALAPPDATA", cli.ARGS.launcher, "", b"LOCALAPPDATA is unavailable"))
        for name, exe, value, want in cases:
            with self.subTest(name):
                env = dict(os.environ, LOCALAPPDATA=value)
                status, out, err = run(exe, env=env)
                self.assertEqual((status, out), (1, b""))
                self.assertIn(want, err)
                self.assertFalse(os.path.exists(os.path.join(root, "LICENSE-runtime.txt")))
        if cli.ARGS.runner:
            return
        # A build that trusts a key gets past the checks and leaves the notice.
        env = dict(os.environ, LOCALAPPDATA=for_program(local))
        status, _, _ = run(cli.ARGS.test_launcher, env=env)
        self.assertEqual(status, 1)
        with open(os.path.join(SOURCE_DIR, "..", "assets", "LICENSE-runtime.txt"), "rb") as f:
            notice = f.read()
        with open(os.path.join(root, "LICENSE-runtime.txt"), "rb") as f:
            self.assertEqual(f.read(), notice)

    def test_options_end_at_first_non_option(self):
        valid = self.envelope_file(release())
        got = run(cli.ARGS.test_launcher, "--verify-release", for_program(valid), "stray", "--bogus")
        self.assertEqual(got, (0, b"SIGNED_RELEASE_OK\n", b""))
        got = run(cli.ARGS.test_launcher, "-verify-release=" + for_program(valid), "--", "--bogus")
        self.assertEqual(got, (0, b"SIGNED_RELEASE_OK\n", b""))


if __name__ == "__main__":
    cli.main()
