#!/usr/bin/env python3
"""The publisher's tools through the real executables (natively or under
Wine): generate-key and sign, checked by verify-release and independently by
OpenSSL."""

import base64
import binascii
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402
from cli_support import asset, for_program, run  # noqa: E402

SOURCE_DIR = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
# DER wrapping of a raw Ed25519 public key, so openssl can verify with it.
SPKI_ED25519_PREFIX = "302a300506032b6570032100"


def release(schema=1):
    return json.dumps({
        "schema": schema,
        "generation": 2,
        "launcherVersion": "1.0.10",
        "launcher": asset("TarroMerundLauncher.exe", b"launcher"),
        "game": {"version": "0.3", "entry": "TarroMerund.exe",
                 "files": [asset("TarroMerund.exe", b"exe"), asset("TarroMerund.pck", b"pck")]},
    }, indent=1).encode()


class SigningTools(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="Tarro test Žofia čítač ")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def generate(self, name):
        status, out, err = run(cli.ARGS.launcher, "--generate-key", for_program(self.path(name)))
        key = json.loads(self.read(name))
        # What the publisher needs next: where the key is, and the value a
        # launcher build trusts.
        self.assertEqual((status, out.decode(), err), (0, (
            "signing key written to %s (keep it private: it signs releases)\n"
            "public key (TM_TRUST_KEY_HEX): %s\n" % (for_program(self.path(name)), key["publicKey"])),
            b""))
        return key

    def sign(self, release_name, key_name, output_name):
        return run(cli.ARGS.launcher, "--sign", for_program(self.path(release_name)), "--key-file",
                   for_program(self.path(key_name)), "--output",
                   for_program(self.path(output_name)))

    def test_generate_key(self):
        a = self.generate("keys/new folder/a.json")
        b = self.generate("b.json")
        self.assertEqual(sorted(a), ["privateKey", "publicKey"])
        private = base64.b64decode(a["privateKey"], validate=True)
        self.assertEqual(len(private), 64)
        self.assertEqual(private[32:].hex(), a["publicKey"])
        self.assertNotEqual(a["privateKey"], b["privateKey"])
        if not cli.ARGS.runner:  # Wine does not map owner-only access to POSIX modes
            mode = stat.S_IMODE(os.stat(self.path("b.json")).st_mode)
            self.assertEqual(mode, 0o600)

        before = self.read("b.json")
        got = run(cli.ARGS.launcher, "--generate-key", for_program(self.path("b.json")))
        self.assertEqual(got, (1, b"", b"key destination must be new\n"))
        self.assertEqual(self.read("b.json"), before)

    def test_sign_then_verify_release(self):
        with open(os.path.join(SOURCE_DIR, "support", "test_key.txt"), encoding="ascii") as f:
            seed, public = f.read().splitlines()[1:3]
        trusted = base64.b64encode(binascii.unhexlify(seed + public)).decode()
        self.write("trusted.json", json.dumps({"privateKey": trusted}).encode())
        self.generate("untrusted.json")
        self.write("good.json", release())
        self.write("bad.json", release(schema=2))

        cases = [
            ("trusted key, valid release", "good.json", "trusted.json",
             (0, b"SIGNED_RELEASE_OK\n", b"")),
            ("trusted key, invalid release", "bad.json", "trusted.json",
             (1, b"", b"invalid release\n")),
            ("other key", "good.json", "untrusted.json",
             (1, b"", b"invalid release signature\n")),
        ]
        for name, doc, key, want in cases:
            with self.subTest(name):
                self.assertEqual(self.sign(doc, key, "out/stable.json"), (0, b"", b""))
                got = run(cli.ARGS.test_launcher, "--verify-release",
                          for_program(self.path("out/stable.json")))
                self.assertEqual(got, want)

        # Deterministic: the same key and bytes give the same envelope.
        first = self.read("out/stable.json")
        self.assertEqual(self.sign("good.json", "untrusted.json", "out/stable.json")[0], 0)
        self.assertEqual(self.read("out/stable.json"), first)

    def test_openssl_verifies_the_signature(self):
        key = self.generate("key.json")
        self.write("release.json", release())
        self.assertEqual(self.sign("release.json", "key.json", "stable.json"), (0, b"", b""))
        envelope = json.loads(self.read("stable.json"))
        self.assertEqual(base64.b64decode(envelope["payload"]), self.read("release.json"))
        self.write("pub.der", binascii.unhexlify(SPKI_ED25519_PREFIX + key["publicKey"]))
        self.write("sig.bin", base64.b64decode(envelope["signature"]))
        for name, data, ok in [("as signed", release(), True),
                               ("changed", release().replace(b"0.3", b"0.4"), False)]:
            with self.subTest(name):
                self.write("message.bin", data)
                p = subprocess.run(
                    ["openssl", "pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey",
                     self.path("pub.der"), "-rawin", "-in", self.path("message.bin"),
                     "-sigfile", self.path("sig.bin")], capture_output=True)
                self.assertEqual(p.returncode == 0, ok, p.stdout + p.stderr)

    def test_sign_errors(self):
        self.write("release.json", release())
        seed_only = base64.b64encode(b"k" * 32).decode()
        self.write("seed-only.json", json.dumps({"privateKey": seed_only}).encode())
        got = run(cli.ARGS.launcher, "--sign", for_program(self.path("missing.json")), "--key-file",
                  for_program(self.path("missing key.json")))
        self.assertEqual(got, (1, b"", b"missing output\n"))
        self.write("out.json", b"old")
        got = self.sign("release.json", "seed-only.json", "out.json")
        self.assertEqual(got, (1, b"", b"invalid private signing key\n"))
        self.assertEqual(self.read("out.json"), b"old")


if __name__ == "__main__":
    cli.main()
