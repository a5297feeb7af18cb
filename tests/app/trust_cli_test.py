#!/usr/bin/env python3
"""The chain of trust through the real executables (natively or under Wine):
the root certifies a release key, the release key signs with the delegation
beside it, releases carry an expiry and are renewed, and --verify-release and
--check-release read all of it. What the tools refuse to make (an expired
delegation or manifest) is made here with OpenSSL, as an outsider would."""

import base64
import binascii
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402
import real_servers  # noqa: E402
from cli_support import asset, for_program, run  # noqa: E402

SOURCE_DIR = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
# DER wrappings of raw Ed25519 keys, so openssl can use them.
SPKI_PREFIX = "302a300506032b6570032100"
PKCS8_PREFIX = "302e020100300506032b657004220420"
OK = (0, b"SIGNED_RELEASE_OK\n", b"")


def stamp(when):
    return when.strftime("%Y-%m-%dT%H:%M:%SZ")


def now():
    return datetime.datetime.now(datetime.timezone.utc)


def release_doc(generation=2, launcher_version="1.1.0", **extra):
    doc = {"schema": 1, "generation": generation, "launcherVersion": launcher_version,
           "launcher": asset("TarroMerundLauncher.exe", b"launcher"),
           "game": {"version": "0.3", "entry": "TarroMerund.exe",
                    "files": [asset("TarroMerund.exe", b"exe"), asset("TarroMerund.pck", b"pck")]}}
    doc.update(extra)
    return json.dumps(doc, indent=1).encode()


class TrustCase(cli.ScratchFolder, unittest.TestCase):
    """A folder with the root's key file (the test launcher trusts it) and the tools."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="Tarro trust Žofia ")
        with open(os.path.join(SOURCE_DIR, "support", "test_key.txt"), encoding="ascii") as f:
            self.root_seed, self.root_public = f.read().splitlines()[1:3]
        # The test launcher's trust key is the root.
        self.write("root.json", json.dumps({"privateKey": base64.b64encode(
            binascii.unhexlify(self.root_seed + self.root_public)).decode()}).encode())
        self.write("root.der", binascii.unhexlify(PKCS8_PREFIX + self.root_seed))

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def tool(self, *args, exe=None):
        return run(exe or cli.ARGS.launcher,
                   *[for_program(self.path(a[1:])) if a.startswith("@") else a for a in args])

    def generate(self, name):
        status, _, err = self.tool("--generate-key", "@" + name)
        self.assertEqual((status, err), (0, b""))
        return json.loads(self.read(name))

    def certify(self, key, output="delegation.json", sequence="1", days="90"):
        return self.tool("--certify-key", key, "--key-file", "@root.json", "--sequence", sequence,
                         "--expires-in", days, "--output", "@" + output)

    def verify(self, name):
        return self.tool("--verify-release", "@" + name, exe=cli.ARGS.test_launcher)

    def openssl_sign(self, data):
        self.write("message.bin", data)
        p = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-keyform", "DER", "-inkey",
                            self.path("root.der"), "-in", self.path("message.bin")],
                           capture_output=True, check=True)
        return base64.b64encode(p.stdout).decode()

    def openssl_verifies(self, public_hex, data, signature):
        self.write("pub.der", binascii.unhexlify(SPKI_PREFIX + public_hex))
        self.write("message.bin", data)
        self.write("sig.bin", signature)
        p = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey",
                            self.path("pub.der"), "-rawin", "-in", self.path("message.bin"),
                            "-sigfile", self.path("sig.bin")], capture_output=True)
        return p.returncode == 0


class TrustTools(TrustCase):
    def test_certify_sign_verify_renew(self):
        release_key = self.generate("release.json")
        # Only the public half reaches the root's machine: the hex form and
        # a key file holding nothing else both work.
        self.write("public only.json", json.dumps({"publicKey": release_key["publicKey"]}).encode())
        self.assertEqual(self.certify(release_key["publicKey"], "hex.json"), (0, b"", b""))
        before = now().replace(microsecond=0)
        self.assertEqual(self.certify("@public only.json"), (0, b"", b""))
        self.assertEqual(self.read("hex.json"), self.read("delegation.json"))
        delegation = json.loads(self.read("delegation.json"))
        self.assertEqual(list(delegation), ["payload", "signature"])
        document = base64.b64decode(delegation["payload"])
        self.assertTrue(self.openssl_verifies(self.root_public, document,
                                              base64.b64decode(delegation["signature"])))
        members = json.loads(document)
        self.assertEqual(list(members), ["key", "sequence", "expires"])
        self.assertEqual(members["key"], release_key["publicKey"])
        self.assertEqual(members["sequence"], 1)
        expires = datetime.datetime.strptime(members["expires"], "%Y-%m-%dT%H:%M:%SZ").replace(
            tzinfo=datetime.timezone.utc)
        self.assertLessEqual(abs(expires - before - datetime.timedelta(days=90)).total_seconds(), 120)

        self.write("release doc.json", release_doc())
        self.assertEqual(self.tool("--sign", "@release doc.json", "--key-file", "@release.json",
                                   "--delegation", "@delegation.json", "--output", "@stable.json"),
                         (0, b"", b""))
        envelope = json.loads(self.read("stable.json"))
        self.assertEqual(list(envelope), ["payload", "signature", "delegation"])
        self.assertEqual(envelope["delegation"], delegation)
        self.assertTrue(self.openssl_verifies(release_key["publicKey"], release_doc(),
                                              base64.b64decode(envelope["signature"])))
        self.assertEqual(self.verify("stable.json"), OK)

        # Renewed: the next generation, a new expiry, signed again.
        self.assertEqual(self.tool("--renew-release", "@stable.json", "--key-file", "@release.json",
                                   "--delegation", "@delegation.json", "--expires-in", "7",
                                   "--output", "@renewed.json"), (0, b"", b""))
        renewed = json.loads(self.read("renewed.json"))
        doc = json.loads(base64.b64decode(renewed["payload"]))
        self.assertEqual(doc["generation"], 3)
        self.assertEqual(doc["game"], json.loads(release_doc())["game"])
        left = datetime.datetime.strptime(doc["expires"], "%Y-%m-%dT%H:%M:%SZ").replace(
            tzinfo=datetime.timezone.utc) - now()
        self.assertLess(abs(left - datetime.timedelta(days=7)).total_seconds(), 120)
        self.assertEqual(self.verify("renewed.json"), OK)
        # Without a delegation the key file is the root's.
        self.assertEqual(self.tool("--renew-release", "@renewed.json", "--key-file", "@root.json",
                                   "--expires-in", "30", "--output", "@by root.json"),
                         (0, b"", b""))
        self.assertNotIn("delegation", json.loads(self.read("by root.json")))
        self.assertEqual(self.verify("by root.json"), OK)

    def test_refusals(self):
        release_key = self.generate("release.json")
        self.generate("other.json")
        self.assertEqual(self.certify(release_key["publicKey"]), (0, b"", b""))
        self.write("release doc.json", release_doc())
        # A delegation the root signed with an expiry already passed, made
        # with OpenSSL since the tools make none.
        past = json.dumps({"key": release_key["publicKey"], "sequence": 1,
                           "expires": stamp(now() - datetime.timedelta(minutes=10))}).encode()
        self.write("expired delegation.json", json.dumps(
            {"payload": base64.b64encode(past).decode(), "signature": self.openssl_sign(past)}
        ).encode())
        cases = [
            ("certify without output", ("--certify-key", release_key["publicKey"], "--key-file",
                                        "@root.json", "--sequence", "1", "--expires-in", "9"),
             b"missing output\n"),
            ("sequence 0", self.certify_args(release_key["publicKey"], sequence="0"),
             b"--sequence must be at least 1\n"),
            ("no expiry", self.certify_args(release_key["publicKey"], days="0"),
             b"missing --expires-in\n"),
            ("expiry too far", self.certify_args(release_key["publicKey"], days="3661"),
             b"--expires-in takes 1 to 3660 days\n"),
            ("upper-case key", self.certify_args(release_key["publicKey"].upper()),
             b"invalid release public key\n"),
            ("key file without publicKey", self.certify_args("@root.json"),
             b"invalid release public key\n"),
            ("another key signs", ("--sign", "@release doc.json", "--key-file", "@other.json",
                                   "--delegation", "@delegation.json", "--output", "@out.json"),
             b"release key does not match the delegation\n"),
            ("expired delegation", ("--sign", "@release doc.json", "--key-file", "@release.json",
                                    "--delegation", "@expired delegation.json", "--output",
                                    "@out.json"),
             b"release key expired\n"),
        ]
        for name, args, error in cases:
            with self.subTest(name):
                self.assertEqual(self.tool(*args), (1, b"", error))
                self.assertFalse(os.path.exists(self.path("out.json")))

    def certify_args(self, key, sequence="1", days="90"):
        return ("--certify-key", key, "--key-file", "@root.json", "--sequence", sequence,
                "--expires-in", days, "--output", "@out.json")

    def test_verify_release_judges_time_as_a_launcher(self):
        """59 minutes past the expiry is within a launcher's hour of grace, 61 is not;
        both signed with OpenSSL by the root."""
        for minutes, want in [(59, OK), (61, (1, b"", b"release manifest expired\n"))]:
            with self.subTest(minutes=minutes):
                doc = release_doc(expires=stamp(now() - datetime.timedelta(minutes=minutes)))
                self.write("timed.json", json.dumps(
                    {"payload": base64.b64encode(doc).decode(),
                     "signature": self.openssl_sign(doc)}).encode())
                self.assertEqual(self.verify("timed.json"), want)


class CheckReleaseTimes(TrustCase):
    """--check-release against nginx: strict about time, a week's warning, and
    a warning for delegated releases that name a launcher too old to read them."""

    @classmethod
    def setUpClass(cls):
        if not os.access(real_servers.NGINX, os.X_OK):
            raise unittest.SkipTest("nginx missing (scripts/setup installs it)")

    def site(self, expires_in, launcher_version="1.1.0", delegated=False):
        for name, data in {"game/TarroMerund.exe": b"game", "game/TarroMerund.pck": b"pack",
                           "launcher.exe": b"launcher"}.items():
            self.write(name, data)
        shutil.rmtree(self.path("site"), ignore_errors=True)
        made = self.tool("--make-release", "@game", "--launcher-file", "@launcher.exe",
                      "--game-version", "2.0", "--launcher-version", launcher_version,
                      "--generation", "3", "--publish", "@site/launcher", "--expires-in",
                      expires_in, "--output", "@release.json", "--no-game-check")
        self.assertEqual(made, (0, b"", b""))
        self.assertIn("expires", json.loads(self.read("release.json")))
        if delegated:
            key = self.generate("release key.json") if not os.path.exists(
                self.path("release key.json")) else json.loads(self.read("release key.json"))
            self.assertEqual(self.certify(key["publicKey"], days="3"), (0, b"", b""))
            sign = ("--key-file", "@release key.json", "--delegation", "@delegation.json")
        else:
            sign = ("--key-file", "@root.json")
        self.assertEqual(self.tool("--sign", "@release.json", *sign, "--output",
                                "@site/launcher/stable.json"), (0, b"", b""))

    def check(self):
        nginx = real_servers.Nginx(self.path("site"))
        with nginx:
            status, out, err = run(cli.ARGS.test_launcher, "--check-release",
                                   nginx.url("/launcher/stable.json"))
            # An entry's continuation lines joined to it, as a reader takes them.
            return status, re.sub(rb"\n {9}", b" ", out), err

    def test_times_and_keys(self):
        self.site("30")
        status, out, _ = self.check()
        self.assertEqual(status, 0, out)
        self.assertNotIn(b"expires", out)

        self.site("3")
        status, out, _ = self.check()
        self.assertEqual(status, 0, out)
        self.assertRegex(out.decode(), r"warning +stable\.json: the manifest expires in "
                                       r"(2 days|7\d hours)")

        self.site("30", launcher_version="1.0.10", delegated=True)
        status, out, _ = self.check()
        self.assertEqual(status, 0, out)
        text = out.decode()
        self.assertRegex(text, r"the release key \(sequence 1\) expires in (2 days|7\d hours)")
        self.assertIn("a delegated release names launcher 1.0.10; launchers before 1.1.0 refuse "
                      "every delegated release", text)

        # Past its time by a minute: within a launcher's grace, but the tools allow nothing.
        doc = json.loads(self.read("release.json"))
        doc["expires"] = stamp(now() - datetime.timedelta(minutes=1))
        data = json.dumps(doc).encode()
        self.write("site/launcher/stable.json", json.dumps(
            {"payload": base64.b64encode(data).decode(), "signature": self.openssl_sign(data)}).encode())
        status, out, _ = self.check()
        self.assertEqual(status, 1, out)
        self.assertRegex(out.decode(), r"breaks +stable\.json: the manifest expired at ")


if __name__ == "__main__":
    cli.main()
