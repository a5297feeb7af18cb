#!/usr/bin/env python3
"""--check-release through the real executables (natively or under Wine)
against a real nginx on a loopback port, set up as the hosting guide says
and set up wrong, and against the test server for what nginx never sends
(control characters in headers, a 401). Each cause is one entry of the
report naming its files, what launchers do and the fix; every line fits
COLUMNS; the verdict is printed once, on standard output; the exit status
is 0 exactly when a launcher would install the release. Plain http, so the
test build of the launcher is the one that checks."""

import base64
import binascii
import hashlib
import json
import os
import shutil
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402
import real_servers  # noqa: E402
import release_server  # noqa: E402
from cli_support import for_program, run  # noqa: E402

SOURCE_DIR = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
INSTALLS = "launchers would install this release"
BREAKS = "launchers would not install this release"
COLUMNS = 80


def entries(out):
    """The report's entries (an entry's continuation lines joined to it) and
    the verdict line."""
    lines = out.splitlines()
    found = []
    for line in lines[:-1]:
        if line.startswith(" ") and found:
            found[-1] += " " + line.strip()
        else:
            found.append(line)
    return found, lines[-1] if lines else ""


def readable_tree(top):
    """Folders 0755 and files 0644, as a web server's user reads them."""
    for folder, dirs, files in os.walk(top):
        os.chmod(folder, 0o755)
        for name in files:
            os.chmod(os.path.join(folder, name), 0o644)


class CheckRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(real_servers.NGINX, os.X_OK):
            raise unittest.SkipTest("nginx missing (scripts/setup installs it)")
        cls.dir = tempfile.mkdtemp(prefix="Tarro check Žofia ")
        # A worker running as another user must reach the sites below.
        os.chmod(cls.dir, 0o755)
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
        cls.sign(cls.path("release.json"), os.path.join(site, "stable.json"))
        with open(cls.path("release.json"), encoding="utf-8") as f:
            cls.release = json.load(f)

    @classmethod
    def sign(cls, document, envelope):
        signed = run(cli.ARGS.test_launcher, "--sign", for_program(document),
                     "--key-file", for_program(cls.path("key.json")), "--output", for_program(envelope))
        assert signed == (0, b"", b""), signed

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir, name)

    def url_of(self, path):
        return next(a["url"] for a in self.release["game"]["files"] if a["path"] == path)

    def copy_site(self, prefix="Tarro site "):
        root = tempfile.mkdtemp(prefix=prefix, dir=self.dir)
        shutil.copytree(self.path("site"), os.path.join(root, "site"))
        readable_tree(root)
        return os.path.join(root, "site")

    def launch_check(self, *args, exe=None, columns=COLUMNS):
        env = dict(os.environ, COLUMNS=str(columns))
        code, out, err = run(exe or cli.ARGS.test_launcher, "--check-release", *args, env=env)
        text = out.decode("utf-8")
        # The verdict once, on standard output; standard error is the tool's own.
        self.assertEqual(err, b"", text)
        self.assertEqual(text.count("launchers would"), 1, text)
        for line in text.splitlines():
            self.assertLessEqual(len(line), columns, text)
        found, verdict = entries(text)
        self.assertTrue(verdict.startswith(BREAKS if code else INSTALLS), text)
        # The test build asks a port nothing serves: a check of other URLs says so.
        notes = [e for e in found if e.startswith("note")]
        self.assertEqual(len(notes), 1 if args else 0, text)
        return code, [e for e in found if not e.startswith(("note", "release"))], text

    def check(self, set_up, *options, exe=None, columns=COLUMNS):
        """Serves a copy of the site, changed by set_up(root, nginx), and checks it."""
        site = self.copy_site()
        nginx = real_servers.Nginx(site)
        set_up(os.path.join(site, "launcher"), nginx)
        with nginx:
            return self.launch_check(nginx.url("/launcher/stable.json"), *options, exe=exe,
                                     columns=columns)

    def assertFinds(self, found, text, severity, *words, absent=()):
        hits = [e for e in found if e.split()[0] == severity and all(w in e for w in words)]
        self.assertTrue(hits, f"{severity} {words!r} not in:\n{text}")
        for w in absent:
            self.assertNotIn(w, text)
        return hits

    def test_nginx(self):
        pck, notes = self.url_of("TarroMerund.pck"), self.url_of("data/notes.txt")

        def remove(path):
            return lambda root, nginx: os.remove(os.path.join(root, self.url_of(path)))

        def damage(root, nginx):
            with open(os.path.join(root, pck), "r+b") as f:
                f.seek(1000)
                byte = f.read(1)
                f.seek(1000)
                f.write(bytes([byte[0] ^ 1]))

        def truncate(root, nginx):
            with open(os.path.join(root, pck), "r+b") as f:
                f.truncate(1000)

        def settings(**values):
            return lambda root, nginx: nginx.__dict__.update(values)

        def unreadable(root, nginx):
            # As a web server's user meets a tree copied with owner-only
            # modes: nginx's worker runs as another user, or (not root) even
            # the owner may not read it.
            if os.geteuid() == 0:
                nginx.user = "nobody nogroup"
                os.chmod(os.path.join(root, notes), 0o600)
            else:
                os.chmod(os.path.join(root, notes), 0)

        def listing(root, nginx):
            # A fallback that answers a missing file with the folder's listing.
            os.remove(os.path.join(root, notes))
            nginx.files_extra = "      autoindex on;\n      error_page 404 = /launcher/files/;"

        def redirect(root, nginx):
            nginx.extra = ("    rewrite ^/launcher/(files/.*/notes.txt)$ "
                           "http://elsewhere.invalid/launcher/$1 redirect;")

        def resign(root, nginx):
            # Signed by another key: every byte of the signature changed.
            with open(os.path.join(root, "stable.json"), encoding="utf-8") as f:
                envelope = json.load(f)
            signature = base64.b64decode(envelope["signature"])
            envelope["signature"] = base64.b64encode(bytes(b ^ 0x5A for b in signature)).decode()
            with open(os.path.join(root, "stable.json"), "w", encoding="utf-8") as f:
                json.dump(envelope, f)

        none = lambda root, nginx: None  # noqa: E731
        # (name, set-up, options, exit status, findings: (severity, words...), words never shown)
        cases = [
            ("as the guide says", none, [], 0, [], ()),
            ("a missing file", remove("data/notes.txt"), [], 1,
             [("breaks", "data/notes.txt: missing (HTTP 404)", "Fix: upload it")], ()),
            ("a damaged file", damage, [], 1,
             [("breaks", "TarroMerund.pck: SHA-256 differs from the manifest")], ()),
            ("a file the server may not read", unreadable, [], 1,
             [("breaks", "data/notes.txt: HTTP 403: the server refuses to read the file",
               "permissions", "the user the server runs as")], ("redirect",)),
            ("a truncated file", truncate, [], 1,
             [("breaks", "TarroMerund.pck: 1000 bytes, the manifest says 300000")],
             ("416", "max_ranges", "Range")),
            ("a listing for a missing file", listing, [], 1,
             [("breaks", "data/notes.txt: an HTML page (a directory listing")], ("ETag",)),
            ("a redirect", redirect, [], 1,
             [("breaks", "data/notes.txt: HTTP 302 redirect to http://elsewhere.invalid/launcher/files/",
               "never follow a redirect")], ()),
            ("gzip on", settings(extra="    gzip on; gzip_types *; gzip_min_length 1;"), [], 0,
             [("warning", "5 files (", "served compressed (Content-Encoding: gzip)", "gzip off")],
             ("weak ETag",)),
            ("no ranges", settings(extra="    max_ranges 0;"), [], 0,
             [("warning", "5 files (", "Range answered with HTTP 200, not 206")], ()),
            ("a long-cached manifest", settings(manifest_cache="public, max-age=86400"), [], 0,
             [("warning", 'stable.json: Cache-Control "public, max-age=86400"')], ()),
            ("files not immutable", settings(files_cache="max-age=600"), [], 0,
             [("warning", 'Cache-Control "max-age=600"', "immutable")], ()),
            ("another key's signature", resign, [], 1,
             [("breaks", "stable.json", "sign with the key whose publicKey this launcher")], ()),
            ("an old manifest, as a cache holds it", none, ["--generation-at-least", "4"], 1,
             [("breaks", "stable.json: generation 3 is below 4", "--generation 4 or higher",
               "purge stable.json")], ()),
            ("a damaged file outside the sample", damage, ["--sample", "1"], 0, [], ()),
        ]
        for name, set_up, options, status, findings, absent in cases:
            with self.subTest(name):
                code, found, text = self.check(set_up, *options)
                self.assertEqual(code, status, text)
                for severity, *words in findings:
                    self.assertFinds(found, text, severity, *words, absent=absent)
                # One cause, one entry, however many files it concerns.
                self.assertEqual(len(found), len(findings), text)

    def test_narrow_terminal(self):
        code, found, text = self.check(
            lambda root, nginx: nginx.__dict__.update(
                extra="    gzip on; gzip_types *; gzip_min_length 1;"), columns=40)
        self.assertEqual((code, len(found)), (0, 1), text)

    def test_unreadable_chunk_index(self):
        # An index whose digest is the signed one but which no launcher of
        # this build can read: they fetch that file whole, so it installs.
        site = self.copy_site()
        release = json.loads(json.dumps(self.release))
        pck = next(a for a in release["game"]["files"] if a["path"] == "TarroMerund.pck")
        garbage = b"TMCHIDX9" + os.urandom(100)
        sha = hashlib.sha256(garbage).hexdigest()
        pck["chunkIndex"] = {"sha256": sha, "size": len(garbage)}
        with open(os.path.join(site, "launcher", pck["url"].rsplit("/", 1)[0], sha + ".chunks"),
                  "wb") as f:
            f.write(garbage)
        document = os.path.join(site, "..", "release.json")
        with open(document, "w", encoding="utf-8") as f:
            json.dump(release, f)
        self.sign(document, os.path.join(site, "launcher", "stable.json"))
        readable_tree(site)
        with real_servers.Nginx(site) as nginx:
            code, found, text = self.launch_check(nginx.url("/launcher/stable.json"))
        self.assertEqual(code, 0, text)
        self.assertFinds(found, text, "warning", "TarroMerund.pck's chunk index",
                         "this launcher cannot read it (invalid chunk index)",
                         "download the file whole")
        self.assertEqual(len(found), 1, text)

    def test_several_manifest_copies(self):
        # Two hosts with copies of the manifest, as a build names them: a
        # launcher takes the newest copy that verifies.
        older = self.copy_site("Tarro older ")
        release = dict(self.release, generation=2)
        document = os.path.join(older, "..", "release.json")
        with open(document, "w", encoding="utf-8") as f:
            json.dump(release, f)
        self.sign(document, os.path.join(older, "launcher", "stable.json"))

        def missing(site):
            os.remove(os.path.join(site, "launcher", "stable.json"))

        cases = [
            # (name, change to the second host, how the URLs are given, status, findings)
            ("both right", None, "trailing", 0, []),
            ("the second has none", missing, "repeated", 0,
             [("warning", "missing (HTTP 404)", "another copy")]),
            ("the second is behind", "older", "trailing", 0,
             [("warning", "generation 2, another copy has 3", "purge stable.json")]),
        ]
        for name, change, form, status, findings in cases:
            with self.subTest(name):
                second = older if change == "older" else self.copy_site()
                if callable(change):
                    change(second)
                with real_servers.Nginx(self.copy_site()) as one, real_servers.Nginx(second) as two:
                    urls = [one.url("/launcher/stable.json"), two.url("/launcher/stable.json")]
                    args = urls if form == "trailing" else [urls[0], "--check-release", urls[1]]
                    code, found, text = self.launch_check(*args)
                    log = two.access_log()
                self.assertEqual(code, status, text)
                for severity, *words in findings:
                    hit = self.assertFinds(found, text, severity, *words)
                    self.assertIn(urls[1], hit[0])
                self.assertEqual(len(found), len(findings), text)
                # The files beside each copy that verifies are checked too.
                asked = any(self.url_of("TarroMerund.pck") in e["request"] for e in log)
                self.assertEqual(asked, change is not missing, log)

        # Both copies broken: nothing to install.
        with real_servers.Nginx(self.copy_site()) as one:
            code, found, text = self.launch_check(one.url("/launcher/missing.json"),
                                                  one.url("/launcher/gone.json"))
        self.assertEqual((code, len(found)), (1, 1), text)
        self.assertFinds(found, text, "breaks", "missing.json", "gone.json", "missing (HTTP 404)")

    def test_the_builds_own_manifest(self):
        # No URL: every copy the build names (the test build's, on a port
        # nothing serves).
        code, found, text = self.launch_check()
        self.assertEqual(code, 1, text)
        self.assertFinds(found, text, "breaks", "stable.json", "127.0.0.1:1")

    def test_what_a_host_sends_is_escaped(self):
        # Headers nginx never sends: control characters in an ETag and a
        # Location, and a manifest behind credentials.
        site = self.copy_site()
        notes, pck = self.url_of("data/notes.txt"), self.url_of("TarroMerund.pck")
        cases = [
            ("an ETag", {"/launcher/" + pck: {"etag": 'W/"\x1b]0;owned\x07"'}}, 0,
             ("warning", 'weak ETag W/"\\x1b]0;owned\\x07"')),
            ("a Location", {"/launcher/" + notes: {"status": 301, "location": "http://x/\x1b[2J\x9b"}}, 1,
             # WinHTTP reads header bytes as a code page: 0x9b arrives as a
             # printable there, and escaped where it stays a C1 control.
             ("breaks", "redirect to http://x/\\x1b[2J")),
            ("credentials asked", {"/launcher/stable.json": {"status": 401}}, 1,
             ("breaks", "stable.json: HTTP 401", "permissions", "the user the server runs as")),
        ]
        for name, rules, status, (severity, *words) in cases:
            with self.subTest(name), release_server.ReleaseServer(site) as server:
                for path, rule in rules.items():
                    server.rule(path, **rule)
                code, found, text = self.launch_check(server.url("/launcher/stable.json"))
                self.assertEqual(code, status, text)
                self.assertFinds(found, text, severity, *words)
                self.assertNotIn("\x1b", text)
                self.assertNotIn("\x07", text)
                self.assertNotIn("\x9b", text)

    def test_rollout_and_channel(self):
        key = "00112233445566778899aabbccddeeff"

        def publish(*options):
            def set_up(root, nginx):
                document = os.path.join(root, "..", "release.json")
                made = run(cli.ARGS.launcher, "--make-release", for_program(self.path("game")),
                           "--launcher-file", for_program(self.path("launcher.exe")),
                           "--game-version", "2.0", "--launcher-version", "1.0.10",
                           "--generation", "4", "--publish", for_program(root),
                           "--output", for_program(document), "--no-game-check", *options)
                self.assertEqual(made, (0, b"", b""))
                signed = run(cli.ARGS.launcher, "--sign", for_program(document),
                             "--key-file", for_program(self.path("key.json")),
                             "--output", for_program(os.path.join(root, "stable.json")))
                self.assertEqual(signed, (0, b"", b""))
            return set_up

        cases = [
            ("everyone", [], 0, "rollout 100 %, channel stable"),
            ("a staged stable release", ["--rollout", "5", "--rollout-key", key], 0,
             f"rollout 5 % (key {key}), channel stable"),
            # The test build names no channel but its own.
            ("a channel the build does not know", ["--channel", "beta"], 1,
             "rollout 100 %, channel beta"),
        ]
        for name, options, status, terms in cases:
            with self.subTest(name):
                code, found, text = self.check(publish(*options))
                self.assertEqual(code, status, text)
                # Who takes it, as one entry before the verdict.
                said, _ = entries(text)
                self.assertIn("release  " + terms + ".", said, text)
                unknown = [e for e in found if "is not one this launcher build knows" in e]
                self.assertEqual(len(unknown), status, text)
                if status:
                    self.assertEqual(unknown[0].split()[:2], ["breaks", "stable.json:"])

    def test_product_build_refuses_what_it_cannot_trust(self):
        # Neither the test key nor plain http: what the product build's
        # launchers would refuse, the check refuses too.
        code, found, text = self.check(lambda root, nginx: None, exe=cli.ARGS.launcher)
        self.assertEqual(code, 1, text)
        self.assertTrue(any(e.startswith("breaks") for e in found), text)


if __name__ == "__main__":
    cli.main()
