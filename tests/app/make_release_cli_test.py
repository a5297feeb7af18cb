#!/usr/bin/env python3
"""--make-release through the real executables (natively or under Wine): the
release tree and document it writes pass --sign and --verify-release, a web
server running as another account serves the tree as it was copied, the
game is run as launchers run it before anything is published, and the
refusals are on standard error with exit status 1."""

import base64
import binascii
import hashlib
import json
import os
import pty
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402
import real_servers  # noqa: E402
from cli_support import for_program, run  # noqa: E402

SOURCE_DIR = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))


class MakeRelease(cli.ScratchFolder, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="Tarro release Žofia čítač ")
        self.write("game/TarroMerund.exe", b"game executable")
        self.write("game/TarroMerund.pck", os.urandom(1 << 20))
        self.write("game/data/日本 語.txt", b"text")
        self.write("launcher.exe", b"launcher executable")

    def make(self, folder="game", exe=None, *more, check_game=False):
        """--make-release of the folder; its game is a few bytes, not a
        program, so it is not run unless the case asks for it."""
        return run(exe or cli.ARGS.launcher, "--make-release", for_program(self.path(folder)),
                   "--launcher-file", for_program(self.path("launcher.exe")),
                   "--game-version", "2.0", "--launcher-version", "1.0.10", "--generation", "3",
                   "--publish", for_program(self.path("publish/launcher")),
                   "--output", for_program(self.path("release.json")), *more,
                   *([] if check_game else ["--no-game-check"]))

    def sign(self, output):
        with open(os.path.join(SOURCE_DIR, "support", "test_key.txt"), encoding="ascii") as f:
            seed, public = f.read().splitlines()[1:3]
        self.write("key.json", json.dumps(
            {"privateKey": base64.b64encode(binascii.unhexlify(seed + public)).decode()}).encode())
        return run(cli.ARGS.launcher, "--sign", for_program(self.path("release.json")),
                   "--key-file", for_program(self.path("key.json")), "--output",
                   for_program(self.path(output)))

    def substitute_game(self, folder, behaviour):
        """The test suite's substitute game as the folder's TarroMerund.exe,
        steered by a behaviour file beside it (which is published too)."""
        game = os.path.join(cli.ARGS.bin_dir, "TarroMerund.exe")
        shutil.copyfile(game, self.path(folder + "/TarroMerund.exe"))
        self.write(folder + "/TarroMerund.behaviour", json.dumps(
            dict(behaviour, record=for_program(self.path("game runs.jsonl")))).encode())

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

        self.assertEqual(self.sign("publish/launcher/stable.json"), (0, b"", b""))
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

    def test_the_tree_is_readable_by_a_web_server(self):
        # Natively the modes hold whatever the umask; Windows has no modes,
        # and a tree that inherits its folder's access list shows Wine's
        # mapping of it on the host: the umask's.
        mask = 0o022 if cli.ARGS.runner else 0o077
        old = os.umask(mask)
        try:
            self.assertEqual(self.make(), (0, b"", b""))
            self.assertEqual(self.sign("publish/launcher/stable.json"), (0, b"", b""))
            self.assertEqual(self.sign("signed/elsewhere/stable.json"), (0, b"", b""))
        finally:
            os.umask(old)
        modes = {}
        for top in ("publish", "signed"):
            for folder, dirs, files in os.walk(self.path(top)):
                for name in dirs + files:
                    path = os.path.join(folder, name)
                    modes[os.path.relpath(path, self.dir)] = stat.S_IMODE(os.lstat(path).st_mode)
        modes["release.json"] = stat.S_IMODE(os.stat(self.path("release.json")).st_mode)
        # Wine shows a program's file (.exe) with the execute bits as well.
        executable = (lambda name: name.endswith(".exe")) if cli.ARGS.runner else (lambda _: False)
        want = {name: 0o755 if os.path.isdir(self.path(name)) or executable(name) else 0o644
                for name in modes}
        self.maxDiff = None
        self.assertEqual({k: oct(v) for k, v in modes.items()}, {k: oct(v) for k, v in want.items()})
        self.assertIn("publish/launcher/stable.json", modes)
        # The signing key stays the publisher's own: nothing for other
        # accounts (Wine shows its owner-only access list as 0750).
        with_key = run(cli.ARGS.launcher, "--generate-key", for_program(self.path("keys/k.json")))
        self.assertEqual(with_key[0], 0, with_key)
        for name in ("keys", "keys/k.json"):
            mode = stat.S_IMODE(os.stat(self.path(name)).st_mode)
            self.assertEqual(mode & 0o007, 0, name + " " + oct(mode))
            if not cli.ARGS.runner:
                self.assertEqual(mode, 0o700 if name == "keys" else 0o600, name)

        if os.geteuid() != 0:
            return  # only root can start a worker under another account
        # The hosting guide's copy, then a worker that is not the publisher.
        served = tempfile.mkdtemp(prefix="tm-served-")
        self.addCleanup(shutil.rmtree, served, ignore_errors=True)
        os.chmod(served, 0o755)
        subprocess.run(["cp", "-a", self.path("publish/launcher"), served], check=True)
        with open(self.path("release.json"), encoding="utf-8") as f:
            release = json.load(f)
        urls = ["stable.json"] + [a["url"] for a in release["game"]["files"] + [release["launcher"]]]
        urls += ["files/%s/%s.chunks" % (a["sha256"], a["chunkIndex"]["sha256"])
                 for a in release["game"]["files"] if "chunkIndex" in a]
        nginx = real_servers.Nginx(served)
        nginx.user = "nobody nogroup"
        with nginx:
            for url in urls:
                with self.subTest(url):
                    address = nginx.url("/launcher/" + urllib.parse.quote(url))
                    with urllib.request.urlopen(address, timeout=30) as r:
                        with open(os.path.join(served, "launcher", url), "rb") as f:
                            self.assertEqual((r.status, r.read()), (200, f.read()))

    def test_news_file(self):
        news = {"en": [{"title": "Patch 2.0", "text": "New maps."}],
                "de": [{"title": "Patch 2.0", "text": "Neue Karten."}],
                "uk": [{"title": "Оновлення 2.0", "text": "Нові мапи."}]}
        self.write("news Ž.json", json.dumps(news, ensure_ascii=False).encode())
        self.assertEqual(self.make("game", None, "--news", for_program(self.path("news Ž.json"))),
                         (0, b"", b""))
        with open(self.path("release.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["news"], dict(news, sk=None))
        os.remove(self.path("release.json"))

        self.write("french.json", json.dumps({"en": news["en"], "fr": news["de"]}).encode())
        self.assertEqual(
            self.make("game", None, "--news", for_program(self.path("french.json"))),
            (1, b"", b"news file " + for_program(self.path("french.json")).encode() +
             b": no launcher language \"fr\" (the codes: en, sk, es, pl, de, uk, ru)\n"))
        status, out, err = self.make("game", None, "--news", for_program(self.path("none.json")))
        self.assertEqual((status, out, err.count(b"\n")), (1, b"", 1), err)
        self.assertFalse(os.path.exists(self.path("release.json")))

    def test_game_check(self):
        if not cli.ARGS.runner:
            # This build cannot run a Windows game: it says so, and publishes
            # nothing unless told to publish the game unchecked.
            self.assertEqual(self.make(check_game=True), (1, b"", (
                b"the game check needs the Windows build (launchers run TarroMerund.exe): run "
                b"--make-release there, or pass --no-game-check\n")))
            self.assertFalse(os.path.exists(self.path("release.json")))
            self.assertFalse(os.path.exists(self.path("publish")))
            return
        marker = "WINDOWS_ENCRYPTED_RUNTIME_OK\n"
        run_as = (b"  run as: TarroMerund.exe --headless -- --verify-encrypted-runtime, in its "
                  b"folder, with KV_DISABLE_UPDATES=1; it passes when it prints "
                  b"WINDOWS_ENCRYPTED_RUNTIME_OK, prints no \"ERROR:\" and exits with status 0\n")
        cases = [
            # name, behaviour, verdict, exit status, last lines
            ("answers", {"probeStdout": "loading\n" + marker}, None, 0, None),
            ("never answers", {"probeStdout": "Tarro Merund 2.0\nopening window\n"},
             b"it exited with status 0 without printing WINDOWS_ENCRYPTED_RUNTIME_OK", 0,
             [b"Tarro Merund 2.0", b"opening window"]),
            ("fails", {"probeStdout": "decrypting\n", "probeStderr": "no key\x1b[2J\n",
                       "probeExit": 3},
             b"it exited with status 3", 3, [b"decrypting", b"no key\\x1b[2J"]),
            ("reports an error", {"probeStdout": marker + "ERROR: store\n"},
             b"it printed \"ERROR:\"", 0, [marker.strip().encode(), b"ERROR: store"]),
        ]
        for name, behaviour, verdict, status, lines in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("publish"), ignore_errors=True)
                self.substitute_game("game", behaviour)
                got = self.make(check_game=True)
                with open(self.path("game runs.jsonl"), encoding="utf-8") as f:
                    runs = [json.loads(line) for line in f]
                os.remove(self.path("game runs.jsonl"))
                self.assertEqual([r["args"] for r in runs],
                                 [["--headless", "--", "--verify-encrypted-runtime"]])
                self.assertEqual(runs[0]["disableUpdates"], ["KV_DISABLE_UPDATES=1"])
                if verdict is None:
                    self.assertEqual(got, (0, b"", b""))
                    os.remove(self.path("release.json"))
                    continue
                code, out, err = got
                self.assertEqual((code, out), (1, b""), err)
                err_lines = err.splitlines(keepends=True)
                self.assertEqual(err_lines[0], b"the game failed the headless check every "
                                 b"launcher runs before it switches to a new build: " + verdict
                                 + b"\n")
                self.assertRegex(err_lines[1], rb"^  probe: game runtime validation failed; "
                                 rb"exit status %d; \d+\.\d s of the 90\.0 s limit\n$" % status)
                self.assertEqual(err_lines[2], run_as)
                self.assertEqual(err_lines[3:], [b"  its last lines:\n"] +
                                 [b"    | " + line + b"\n" for line in lines])
                self.assertFalse(os.path.exists(self.path("release.json")))
                self.assertFalse(os.path.exists(self.path("publish")))

    @unittest.skipIf(os.name != "posix", "a terminal of this machine")
    def test_summary_tells_an_unchecked_game(self):
        if cli.ARGS.runner:
            self.skipTest("Wine gives a program no terminal of the host's")
        # The progress line and the summary are for a person at a terminal.
        leader, follower = pty.openpty()
        try:
            p = subprocess.run([cli.ARGS.launcher, "--make-release", self.path("game"),
                                "--launcher-file", self.path("launcher.exe"), "--game-version",
                                "2.0", "--launcher-version", "1.0.10", "--generation", "3",
                                "--publish", self.path("publish/launcher"), "--output",
                                self.path("release.json"), "--no-game-check"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=follower,
                               timeout=300)
            os.close(follower)
            follower = None
            shown = b""
            while True:
                try:
                    chunk = os.read(leader, 65536)
                except OSError:  # the terminal's far end is closed
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if follower is not None:
                os.close(follower)
            os.close(leader)
        self.assertEqual((p.returncode, p.stdout), (0, b""))
        summary = shown.replace(b"\r", b"\n").split(b"\n")
        self.assertTrue(any(line.startswith(b"published 4 files") and
                            line.endswith(b"; the game was not checked (--no-game-check)")
                            for line in summary), shown)


if __name__ == "__main__":
    cli.main()
