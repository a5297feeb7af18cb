#!/usr/bin/env python3
"""--check-release through the real executables (natively or under Wine)
against a real nginx on a loopback port, set up as the hosting guide says
and set up wrong: each mistake shows as its own line naming the file, and
the exit status is 0 exactly when a launcher would install the release.
Plain http, so the test build of the launcher is the one that checks."""

import base64
import binascii
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402
import real_servers  # noqa: E402
from cli_support import for_program, run  # noqa: E402

SOURCE_DIR = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
INSTALLS = b"launchers would install this release"
BREAKS = b"launchers would not install this release"


class CheckRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(real_servers.NGINX, os.X_OK):
            raise unittest.SkipTest("nginx missing (scripts/setup installs it)")
        cls.dir = tempfile.mkdtemp(prefix="Tarro check Žofia ")
        files = {"game/TarroMerund.exe": b"game executable", "game/TarroMerund.pck": os.urandom(300000),
                 "game/data/notes.txt": b"notes", "launcher.exe": b"launcher executable"}
        for name, data in files.items():
            os.makedirs(os.path.dirname(cls.path(name)), exist_ok=True)
            with open(cls.path(name), "wb") as f:
                f.write(data)
        with open(os.path.join(SOURCE_DIR, "support", "test_key.txt"), encoding="ascii") as f:
            seed, public = f.read().splitlines()[1:3]
        with open(cls.path("key.json"), "w", encoding="ascii") as f:
            json.dump({"privateKey": base64.b64encode(binascii.unhexlify(seed + public)).decode()}, f)
        site = cls.path("site/launcher")
        made = run(cli.ARGS.launcher, "--make-release", for_program(cls.path("game")),
                   "--launcher-file", for_program(cls.path("launcher.exe")),
                   "--game-version", "2.0", "--launcher-version", "1.0.10", "--generation", "3",
                   "--publish", for_program(site), "--output", for_program(cls.path("release.json")),
                   "--no-game-check")
        assert made == (0, b"", b""), made
        signed = run(cli.ARGS.launcher, "--sign", for_program(cls.path("release.json")),
                     "--key-file", for_program(cls.path("key.json")),
                     "--output", for_program(os.path.join(site, "stable.json")))
        assert signed == (0, b"", b""), signed
        with open(cls.path("release.json"), encoding="utf-8") as f:
            cls.release = json.load(f)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir, name)

    def url_of(self, path):
        return next(a["url"] for a in self.release["game"]["files"] if a["path"] == path)

    def check(self, set_up, *options, exe=None):
        """Serves a copy of the site, changed by set_up(root, nginx), and checks it."""
        root = tempfile.mkdtemp(prefix="Tarro site ", dir=self.dir)
        shutil.copytree(self.path("site"), os.path.join(root, "site"))
        nginx = real_servers.Nginx(os.path.join(root, "site"))
        set_up(os.path.join(root, "site", "launcher"), nginx)
        with nginx:
            return run(exe or cli.ARGS.test_launcher, "--check-release",
                       nginx.url("/launcher/stable.json"), *options)

    def test_hosts(self):
        def remove(path):
            return lambda root, nginx: os.remove(os.path.join(root, self.url_of(path)))

        def damage(root, nginx):
            with open(os.path.join(root, self.url_of("TarroMerund.pck")), "r+b") as f:
                f.seek(1000)
                byte = f.read(1)
                f.seek(1000)
                f.write(bytes([byte[0] ^ 1]))

        def settings(**values):
            return lambda root, nginx: nginx.__dict__.update(values)

        def resign(root, nginx):
            # Signed by another key: every byte of the signature changed.
            with open(os.path.join(root, "stable.json"), encoding="utf-8") as f:
                envelope = json.load(f)
            signature = base64.b64decode(envelope["signature"])
            envelope["signature"] = base64.b64encode(bytes(b ^ 0x5A for b in signature)).decode()
            with open(os.path.join(root, "stable.json"), "w", encoding="utf-8") as f:
                json.dump(envelope, f)

        pck, notes = self.url_of("TarroMerund.pck"), self.url_of("data/notes.txt")
        index = self.release["game"]["files"][1]["chunkIndex"]["sha256"]
        pck_index = pck.rsplit("/", 1)[0] + "/" + index + ".chunks"
        # (name, set-up, options, exit status, findings: (verdict, file, words of the finding))
        cases = [
            ("as the guide says", lambda root, nginx: None, [], 0, []),
            ("a missing file", remove("data/notes.txt"), [], 1,
             [("breaks", notes, "missing (HTTP 404)")]),
            ("a damaged file", damage, [], 1,
             [("breaks", pck, "SHA-256 differs from the manifest")]),
            ("gzip on", settings(extra="    gzip on; gzip_types *; gzip_min_length 1;"), [], 0,
             [("warning", pck, "Content-Encoding: gzip"), ("warning", pck, "weak ETag")]),
            ("no ranges", settings(extra="    max_ranges 0;"), [], 0,
             [("warning", pck, "Range answered with HTTP 200, not 206"),
              ("warning", pck_index, "Range answered with HTTP 200, not 206")]),
            ("a long-cached manifest", settings(manifest_cache="public, max-age=86400"), [], 0,
             [("warning", "stable.json", 'Cache-Control "public, max-age=86400"')]),
            ("files not immutable", settings(files_cache="max-age=600"), [], 0,
             [("warning", pck, 'Cache-Control "max-age=600" is not long and immutable')]),
            ("another key's signature", resign, [], 1,
             [("breaks", "stable.json", "sign with the key whose publicKey this launcher")]),
            ("a rollback", lambda root, nginx: None, ["--generation-at-least", "4"], 1,
             [("breaks", "stable.json", "generation 3 is below 4")]),
            ("a damaged file outside the sample", damage, ["--sample", "1"], 0, []),
        ]
        for name, set_up, options, status, findings in cases:
            with self.subTest(name):
                code, out, err = self.check(set_up, *options)
                lines = out.decode("utf-8").splitlines()
                self.assertEqual(code, status, out.decode("utf-8") + err.decode("utf-8"))
                self.assertEqual(err, b"" if status == 0 else BREAKS + b"\n")
                self.assertTrue(lines[-1].encode().startswith(BREAKS if status else INSTALLS),
                                lines)
                rows = [line.split() for line in lines[1:-1]]
                for verdict, file, words in findings:
                    self.assertTrue(any(r[:2] == [verdict, file] and words in line
                                        for r, line in zip(rows, lines[1:-1])),
                                    f"{verdict} {file} {words!r} not in:\n" + "\n".join(lines))
                if not findings:
                    self.assertEqual(len(lines), 1, lines)
                else:
                    self.assertEqual(lines[0].split()[:4], ["RESULT", "FILE", "FINDING", "FIX"])

    def test_file_hosts(self):
        # The release names a second host for its files (the same nginx under
        # another path); what one host gets wrong breaks the release only
        # when no host gets that file right.
        pck, notes = self.url_of("TarroMerund.pck"), self.url_of("data/notes.txt")

        def damage(path):
            with open(path, "r+b") as f:
                f.seek(1000)
                byte = f.read(1)
                f.seek(1000)
                f.write(bytes([byte[0] ^ 1]))

        cases = [
            ("a file missing on the file host", [("mirror", notes, os.remove)], 0,
             [("warning", "mirror", notes, "missing (HTTP 404) (another host serves it right)")]),
            ("a file damaged on both hosts", [("launcher", pck, damage), ("mirror", pck, damage)], 1,
             [("breaks", "launcher", pck, "SHA-256 differs"),
              ("breaks", "mirror", pck, "SHA-256 differs")]),
        ]
        for name, changes, status, findings in cases:
            with self.subTest(name):
                root = tempfile.mkdtemp(prefix="Tarro hosts ", dir=self.dir)
                site = os.path.join(root, "site")
                shutil.copytree(self.path("site"), site)
                shutil.copytree(os.path.join(site, "launcher", "files"),
                                os.path.join(site, "mirror", "files"))
                with real_servers.Nginx(site) as nginx:
                    # Plain http, which only a test build takes (--make-release
                    # names https hosts only): the member is written here.
                    mirror = nginx.url("/mirror/")
                    out = os.path.join(root, "release.json")
                    with open(out, "w", encoding="utf-8") as f:
                        json.dump(dict(self.release, fileHosts=[mirror]), f)
                    signed = run(cli.ARGS.test_launcher, "--sign", for_program(out),
                                 "--key-file", for_program(self.path("key.json")), "--output",
                                 for_program(os.path.join(site, "launcher", "stable.json")))
                    self.assertEqual(signed, (0, b"", b""))
                    for folder, file, change in changes:
                        change(os.path.join(site, folder, file))
                    code, out, err = run(cli.ARGS.test_launcher, "--check-release",
                                         nginx.url("/launcher/stable.json"))
                lines = out.decode("utf-8").splitlines()
                self.assertEqual(code, status, out.decode("utf-8") + err.decode("utf-8"))
                for verdict, folder, file, words in findings:
                    where = file if folder == "launcher" else mirror + file
                    self.assertTrue(any(line.split()[:2] == [verdict, where] and words in line
                                        for line in lines[1:-1]),
                                    f"{verdict} {where} {words!r} not in:\n" + "\n".join(lines))

    def test_product_build_refuses_what_it_cannot_trust(self):
        # Neither the test key nor plain http: what the product build's
        # launchers would refuse, the check refuses too.
        code, out, err = self.check(lambda root, nginx: None, exe=cli.ARGS.launcher)
        self.assertEqual((code, err), (1, BREAKS + b"\n"))
        self.assertTrue(out.decode("utf-8").splitlines()[1].startswith("breaks"), out)


if __name__ == "__main__":
    cli.main()
