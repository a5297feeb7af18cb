#!/usr/bin/env python3
"""The update against real servers nobody here wrote: nginx serving the
release over TLS with a certificate from a root made for this run, and squid
as the proxy, with and without Basic credentials. On Windows (under Wine)
the real window runs its smoke check against them, the run's root trusted
only in the prefix's own Root store; natively the libcurl backend does the
same update through gui_update_runner. The home-made release server keeps
the faults nginx cannot make (tests/update/engine_e2e_test.cpp)."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import cli_support as cli  # noqa: E402
import real_servers  # noqa: E402
from launcher_window import LauncherRun, winpath  # noqa: E402
from cli_test import Workspace  # noqa: E402

SOURCE_DIR = os.path.join(HERE, "..", "..")
TLS_PORT = 47614  # the release URL of TarroMerundLauncherTlsTest
PASSWORD = "pa55-Wörd"
CREDENTIALS = "pilot:" + PASSWORD
ENCODED_CREDENTIALS = "pilot:pa55-W%C3%B6rd"


def test_key_hex():
    with open(os.path.join(SOURCE_DIR, "tests", "support", "test_key.txt")) as f:
        return f.read().splitlines()[2].strip()


class RealServers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        why = real_servers.available()
        if why:
            raise unittest.SkipTest(why)
        cls.windows = bool(cli.ARGS.runner)
        bin_dir = cli.ARGS.bin_dir
        suffix = ".exe" if cls.windows else ""
        cls.game = os.path.join(bin_dir, "TarroMerund" + suffix)
        cls.runner_exe = os.path.join(bin_dir, "gui_update_runner" + suffix)
        cls.certs_dir = tempfile.mkdtemp(prefix="tm-certs-")
        cls.certs = real_servers.Certificates(cls.certs_dir)
        if cls.windows:
            cls.launcher = os.path.join(bin_dir, "TarroMerundLauncherTlsTest.exe")
            cls.trust = os.path.join(bin_dir, "trust_root_win.exe")
            cls.probe = os.path.join(bin_dir, "winhttp_proxy_probe_win.exe")
            # Roots left by a run that was killed go first; this run's root
            # is trusted until the class ends.
            cls.wine(cls.trust, "remove", real_servers.ROOT_NAME)
            status, out = cls.wine(cls.trust, "add", winpath(cls.certs.root[0]))
            if status != 0:
                raise RuntimeError("cannot trust the run's root: " + out)

    @classmethod
    def tearDownClass(cls):
        if cls.windows:
            cls.wine(cls.trust, "remove", real_servers.ROOT_NAME)
        shutil.rmtree(cls.certs_dir, ignore_errors=True)

    @classmethod
    def wine(cls, exe, *args, env=None):
        p = subprocess.run([cli.ARGS.runner, exe] + list(args), capture_output=True, env=env,
                           stdin=subprocess.DEVNULL, timeout=300)
        return p.returncode, (p.stdout + p.stderr).decode(errors="replace")

    def setUp(self):
        self.ws = Workspace()
        self.local = os.path.join(self.ws.path, "Local App Data ž")
        self.root = os.path.join(self.local, "TarroMerund", "Launcher")
        self.publish = os.path.join(self.ws.path, "publish")
        self.pck = os.urandom(3 * 1024 * 1024)
        self.publish_release()

    def tearDown(self):
        self.ws.close()

    # ---- helpers ----
    def publish_release(self, publish=None, generation=1, pck=None, file_hosts=(), expires=None):
        publish = publish or self.publish
        game = os.path.join(self.ws.path, "game")
        os.makedirs(game, exist_ok=True)
        shutil.copyfile(self.game, os.path.join(game, os.path.basename(self.game)))
        if not self.windows:
            shutil.copyfile(self.game, os.path.join(game, "TarroMerund.exe"))
        with open(os.path.join(game, "TarroMerund.pck"), "wb") as f:
            f.write(pck or self.pck)
        doc = os.path.join(self.ws.path, "release.json")
        # The window takes over from a launcher the release names unless it
        # is the one running.
        launcher = self.launcher if self.windows else self.game
        subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "tools", "make_release.py"), game,
                        "--launcher", launcher, "--version", "1.1", "--launcher-version", "1.0.10",
                        "--generation", str(generation), "--publish",
                        os.path.join(publish, "launcher"), "-o", doc,
                        "--file-hosts", ",".join(file_hosts), "--no-game-check"],
                       check=True, stdout=subprocess.DEVNULL)
        if expires:
            with open(doc, encoding="utf-8") as f:
                document = json.load(f)
            document["expires"] = expires
            with open(doc, "w", encoding="utf-8") as f:
                json.dump(document, f)
        with open(doc, "rb") as f:
            envelope = self.ws.sign(f.read())
        with open(os.path.join(publish, "launcher", "stable.json"), "wb") as f:
            f.write(envelope)
        with open(doc, encoding="utf-8") as f:
            self.release = json.load(f)

    def nginx(self, certificate=None):
        port = TLS_PORT if self.windows else 0
        return real_servers.Nginx(self.publish, certificate or self.certs.localhost, port=port)

    def environment(self, proxy=None):
        env = dict(os.environ)
        for name in ("HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "http_proxy", "https_proxy",
                     "no_proxy", "TM_LAUNCHER_TEST_SMOKE"):
            env.pop(name, None)
        if proxy:
            env["HTTPS_PROXY"] = proxy
        if not self.windows:
            env["TM_TEST_TLS_ROOTS"] = self.certs.root[0]
        return env

    def update(self, server, proxy=None, path="/launcher/stable.json"):
        """One update: the window's smoke run on Windows (when the manifest
        path is the build's), gui_update_runner otherwise. Returns (installed,
        what the launcher said: its log or its error output)."""
        env = self.environment(proxy)
        if self.windows and path == "/launcher/stable.json":
            env["TM_LAUNCHER_TEST_SMOKE"] = "1"
            p = LauncherRun(self.launcher, self.local, env)
            try:
                _, err = p.communicate(timeout=300)
            except subprocess.TimeoutExpired:
                p.kill()
                p.communicate(timeout=30)
                self.fail("the smoke run did not end; its log:\n" + self.log())
            self.assertEqual(p.returncode, 0, err.decode(errors="replace"))
            with open(os.path.join(self.root, "smoke-result.json"), encoding="utf-8") as f:
                result = json.load(f)
            return result["ready"], self.log() + json.dumps(result)
        p = self.start_runner(server, env, path)
        out, err = p.communicate(timeout=300)
        return p.returncode == 0, (out + err).decode(errors="replace")

    def start_runner(self, server, env, path="/launcher/stable.json"):
        root = winpath(self.root) if self.windows else self.root
        cmd = ([cli.ARGS.runner] if self.windows else []) + [
            self.runner_exe, root, server.url(path), test_key_hex()]
        return subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def log(self):
        try:
            with open(os.path.join(self.root, "launcher.log"), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def installed_pck(self):
        versions = os.path.join(self.root, "versions")
        for v in os.listdir(versions) if os.path.isdir(versions) else []:
            path = os.path.join(versions, v, "TarroMerund.pck")
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    return f.read()
        return None

    def active_pck(self):
        """The active build's pack: after an update the build before it is
        kept too, and installed_pck() may find either."""
        with open(os.path.join(self.root, "state.json"), encoding="utf-8") as f:
            active = json.load(f)["active"]
        with open(os.path.join(self.root, "versions", active, "TarroMerund.pck"), "rb") as f:
            return f.read()

    def asset(self, name):
        return next(a for a in self.release["game"]["files"] if a["path"] == name)

    # ---- rows ----
    def test_install_over_tls(self):
        with self.nginx() as nginx:
            installed, said = self.update(nginx)
            self.assertTrue(installed, said)
            self.assertEqual(self.installed_pck(), self.pck)
            statuses = {e["request"].split()[1]: e["status"] for e in nginx.access_log()}
            self.assertEqual(statuses["/launcher/stable.json"], 200)
            self.assertEqual(statuses["/launcher/" + self.asset("TarroMerund.pck")["url"]], 200)

    def test_certificate_problems_are_refused_as_such(self):
        cases = [("a root nobody trusts", self.certs.untrusted),
                 ("a certificate for another name", self.certs.other_name)]
        wine_handshake = []
        for name, certificate in cases:
            with self.subTest(name), self.nginx(certificate) as nginx:
                installed, said = self.update(nginx)
                self.assertFalse(installed)
                self.assertEqual(nginx.access_log(), [], "no request may pass the handshake")
                if self.windows and "(WinHTTP error 12157)" in said:
                    # Wine's WinHTTP fails the handshake itself, without the
                    # certificate flags Windows reports: refused, but unnamed.
                    wine_handshake.append(name)
                    continue
                self.assertIn("certificate", said)
        if wine_handshake:
            self.skipTest("refused, but Wine's WinHTTP reports a plain TLS failure (12157) for: " +
                          ", ".join(wine_handshake))

    def test_a_killed_download_resumes_with_nginx_ranges(self):
        pck = self.asset("TarroMerund.pck")
        partial = os.path.join(self.root, "partial", pck["sha256"])
        with self.nginx() as nginx:
            # nginx's own rate limit keeps the download running long
            # enough to kill it halfway, whatever the machine's speed.
            nginx.limit_rate = "512k"
            nginx.restart()
            runner = self.start_runner(nginx, self.environment())
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and runner.poll() is None:
                if os.path.exists(partial) and os.path.getsize(partial) >= 1024 * 1024:
                    break
                time.sleep(0.05)
            self.assertIsNone(runner.poll(), "the download ended before it could be cut")
            runner.send_signal(signal.SIGKILL)
            runner.communicate()
            kept = os.path.getsize(partial)
            self.assertGreater(kept, 0)
            nginx.limit_rate = None
            nginx.restart()
            before = len(nginx.access_log())
            installed, said = self.update(nginx)
            self.assertTrue(installed, said)
            self.assertEqual(self.installed_pck(), self.pck)
            target = "/launcher/" + pck["url"]
            asked = [e for e in nginx.access_log()[before:] if e["request"].split()[1] == target]
            self.assertEqual([e["status"] for e in asked], [206], asked)
            self.assertNotEqual(asked[0]["if_range"], "-")
            self.assertEqual(asked[0]["sent"], pck["size"] - int(asked[0]["range"][6:-1]))

    def test_through_squid(self):
        with self.nginx() as nginx, real_servers.Squid() as squid:
            installed, said = self.update(nginx, proxy=squid.url())
            self.assertTrue(installed, said)
            self.assertEqual(self.installed_pck(), self.pck)
            time.sleep(0.5)  # squid writes its log line when a tunnel closes
            tunnels = [e for e in squid.access_log() if e[1] == "CONNECT"]
            self.assertTrue(tunnels)
            self.assertTrue(all(e[0] == "TCP_TUNNEL/200" for e in tunnels), tunnels)

    def test_through_squid_with_credentials(self):
        with self.nginx() as nginx, real_servers.Squid(CREDENTIALS) as squid:
            if self.windows and not self.wine_offers_proxy_credentials(nginx, squid):
                # Wine's WinHTTP sends the CONNECT without them and starts TLS
                # after the 407: the failure must still name the proxy.
                installed, said = self.update(nginx, proxy=squid.url(ENCODED_CREDENTIALS))
                self.assertFalse(installed)
                self.assertIn("proxy " + squid.url(), said)
                self.assertNotIn(PASSWORD, said)
                self.assertNotIn(ENCODED_CREDENTIALS, said)
                self.skipTest("Wine's WinHTTP never offers proxy credentials on CONNECT")
            installed, said = self.update(nginx, proxy=squid.url(ENCODED_CREDENTIALS))
            self.assertTrue(installed, said)
            self.assertEqual(self.installed_pck(), self.pck)
            time.sleep(0.5)
            tunnels = [e for e in squid.access_log() if e[1] == "CONNECT"]
            self.assertIn(("TCP_TUNNEL/200", "CONNECT"), [(e[0], e[1]) for e in tunnels])
            self.assertTrue(all(e[3] == "pilot" for e in tunnels if e[0] == "TCP_TUNNEL/200"))
            # Offered to the proxy only: nothing reached the server.
            self.assertEqual({e["proxy_authorization"] for e in nginx.access_log()}, {"-"})

    def test_a_wrong_proxy_password_is_refused_by_name(self):
        with self.nginx() as nginx, real_servers.Squid(CREDENTIALS) as squid:
            wrong = "pilot:not-" + PASSWORD.replace("ö", "o")
            installed, said = self.update(nginx, proxy=squid.url(wrong))
            self.assertFalse(installed)
            self.assertIn("proxy " + squid.url(), said)
            self.assertNotIn("not-" + PASSWORD.replace("ö", "o"), said)
            self.assertEqual(nginx.access_log(), [])

    def test_the_servers_502_through_a_tunnel_is_not_the_proxys(self):
        with self.nginx() as nginx, real_servers.Squid() as squid:
            installed, said = self.update(nginx, proxy=squid.url(), path="/gateway-error.json")
            self.assertFalse(installed)
            self.assertIn("manifest HTTP 502", said)
            self.assertNotIn("refused", said)

    # ---- several hosts: each an nginx of its own on a loopback port ----
    def host(self, tree, limit_rate=None):
        os.makedirs(tree, exist_ok=True)
        server = real_servers.Nginx(tree, self.certs.localhost)
        server.limit_rate = limit_rate
        return server

    def copy_tree(self, name, source=None):
        """Another host's copy of a release tree, as an upload to it leaves it."""
        tree = os.path.join(self.ws.path, name)
        shutil.rmtree(tree, ignore_errors=True)
        shutil.copytree(source or self.publish, tree)
        return tree

    def update_from(self, *servers):
        """One update by gui_update_runner from a build that names the
        manifest on each of `servers`: (installed, its output and log)."""
        p = self.start_runner_on(servers)
        out, err = p.communicate(timeout=300)
        return p.returncode == 0, (out + err).decode(errors="replace")

    def start_runner_on(self, servers):
        root = winpath(self.root) if self.windows else self.root
        urls = ",".join(s.url("/launcher/stable.json") for s in servers)
        cmd = ([cli.ARGS.runner] if self.windows else []) + [self.runner_exe, root, urls,
                                                             test_key_hex()]
        return subprocess.Popen(cmd, env=self.environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    @staticmethod
    def name(server):
        return "https://localhost:%d" % server.port

    def pck_answers(self, server):
        target = "/launcher/" + self.asset("TarroMerund.pck")["url"]
        return [e for e in server.access_log() if e["request"].split()[1] == target]

    def test_a_file_host_with_a_damaged_or_missing_copy_costs_nothing(self):
        """The manifest names a second host for its files (--make-release
        --file-hosts); the first host's copy of the pack is damaged, or gone:
        the second host's copy installs and the log names the first."""
        pck_url = lambda: self.asset("TarroMerund.pck")["url"]

        def damage(tree):
            path = os.path.join(tree, "launcher", pck_url())
            with open(path, "r+b") as f:
                f.seek(1000)
                byte = f.read(1)
                f.seek(1000)
                f.write(bytes([byte[0] ^ 1]))

        def remove(tree):
            os.remove(os.path.join(tree, "launcher", pck_url()))

        rows = [("a damaged copy", damage, "download checksum mismatch"),
                ("no copy (404)", remove, "download response mismatch")]
        for name, spoil, how in rows:
            with self.subTest(name):
                shutil.rmtree(self.local, ignore_errors=True)
                tree_a = os.path.join(self.ws.path, "host-a")
                tree_b = os.path.join(self.ws.path, "host-b")
                with self.host(tree_a) as a, self.host(tree_b) as b:
                    shutil.rmtree(self.publish, ignore_errors=True)
                    self.publish_release(file_hosts=[b.url("/launcher/")])
                    self.copy_tree("host-a")
                    self.copy_tree("host-b")
                    spoil(tree_a)
                    installed, said = self.update_from(a)
                    self.assertTrue(installed, said)
                    self.assertEqual(self.installed_pck(), self.pck)
                    self.assertIn("host %s set aside: %s: %s" % (self.name(a), pck_url(), how),
                                  said)
                    self.assertEqual([e["status"] for e in self.pck_answers(b)], [200])

    def test_a_host_stopped_mid_download_hands_over_the_rest(self):
        """The first host stops while the pack is on its way: the second host
        sends the rest in chunk ranges, from the chunk in flight on."""
        pck = self.asset("TarroMerund.pck")
        partial = os.path.join(self.root, "partial", pck["sha256"])
        tree_b = self.copy_tree("host-b")
        with self.host(self.publish, limit_rate="512k") as a, self.host(tree_b) as b:
            runner = self.start_runner_on([a, b])
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and runner.poll() is None:
                if os.path.exists(partial) and os.path.getsize(partial) >= 1024 * 1024:
                    break
                time.sleep(0.05)
            self.assertIsNone(runner.poll(), "the download ended before the host stopped")
            kept = os.path.getsize(partial)
            a.stop()
            out, err = runner.communicate(timeout=300)
            said = (out + err).decode(errors="replace")
            self.assertEqual(runner.returncode, 0, said)
            self.assertEqual(self.installed_pck(), self.pck)
            self.assertIn("host %s set aside" % self.name(a), said)
            answers = self.pck_answers(b)
            self.assertTrue(answers, said)
            self.assertEqual({e["status"] for e in answers}, {206}, answers)
            max_chunk = 128 * 1024
            self.assertLessEqual(sum(e["sent"] for e in answers), pck["size"] - kept + max_chunk)

    def test_a_large_file_comes_from_both_hosts_at_once(self):
        """Two healthy hosts: the large pack comes in ranges from both, each
        byte once."""
        self.pck = os.urandom(10 * 1024 * 1024)
        self.publish_release(pck=self.pck)
        tree_b = self.copy_tree("host-b")
        with self.host(self.publish) as a, self.host(tree_b) as b:
            installed, said = self.update_from(a, b)
            self.assertTrue(installed, said)
            self.assertEqual(self.installed_pck(), self.pck)
            sent = []
            for host in (a, b):
                answers = self.pck_answers(host)
                self.assertEqual({e["status"] for e in answers}, {206}, answers)
                sent.append(sum(e["sent"] for e in answers))
            self.assertTrue(all(n > 0 for n in sent), sent)
            self.assertEqual(sum(sent), len(self.pck))

    def test_one_server_under_two_folders_is_set_aside_once(self):
        """The build names host b's manifest and the release names b's folder
        as a file host too: b serves a damaged pack, and is one host, set
        aside once, after one damaged range at most."""
        self.pck = os.urandom(10 * 1024 * 1024)
        tree_b = os.path.join(self.ws.path, "host-b")
        with self.host(self.publish) as a, self.host(tree_b) as b:
            shutil.rmtree(self.publish, ignore_errors=True)
            self.publish_release(pck=self.pck, file_hosts=[b.url("/launcher/")])
            self.copy_tree("host-b")
            path = os.path.join(tree_b, "launcher", self.asset("TarroMerund.pck")["url"])
            with open(path, "r+b") as f:
                for at in range(1000, len(self.pck), 1024 * 1024):
                    f.seek(at)
                    byte = f.read(1)
                    f.seek(at)
                    f.write(bytes([byte[0] ^ 1]))
            installed, said = self.update_from(a, b)
            self.assertTrue(installed, said)
            self.assertEqual(self.installed_pck(), self.pck)
            self.assertLessEqual(said.count("host %s set aside" % self.name(b)), 1, said)
            answers = self.pck_answers(b)
            self.assertLessEqual(len(answers), 1, answers)
            self.assertLessEqual(sum(e["sent"] for e in answers), 4 * 1024 * 1024 + 128 * 1024)

    def test_a_patch_asks_nginx_for_several_ranges_at_once(self):
        """Scattered edits of the installed pack come in one request of
        several ranges from nginx; from an nginx that takes one range per
        request ("max_ranges 1;" answers more with the whole file), they come
        one range a request, and nothing of the whole answer is kept."""
        edited = bytearray(self.pck)
        for at in range(200 * 1024, len(edited), 400 * 1024):
            edited[at:at + 100] = os.urandom(100)
        rows = [("several ranges", "", lambda answers: [(206, True)]),
                ("one range per request", "max_ranges 1;",
                 lambda answers: [(200, True)] + [(206, False)] * (len(answers) - 1))]
        for name, extra, expected in rows:
            with self.subTest(name):
                shutil.rmtree(self.local, ignore_errors=True)
                shutil.rmtree(self.publish, ignore_errors=True)
                self.publish_release(pck=self.pck)
                tree = self.copy_tree("host-" + str(len(extra)))
                with self.host(tree) as first:
                    installed, said = self.update_from(first)
                self.assertTrue(installed, said)
                self.publish_release(generation=2, pck=bytes(edited))
                tree = self.copy_tree("host-" + str(len(extra)))
                server = self.host(tree)
                server.extra = extra
                with server:
                    installed, said = self.update_from(server)
                    answers = self.pck_answers(server)
                self.assertTrue(installed, said)
                self.assertEqual(self.active_pck(), bytes(edited))
                got = [(e["status"], "," in e["range"]) for e in answers]
                self.assertEqual(got, expected(answers), answers)
                if not extra:
                    self.assertLess(answers[0]["sent"], len(self.pck) // 4, answers)

    def test_a_lagging_host_never_wins_nor_rolls_back(self):
        """The second host still serves the older manifest: the newer one
        wins and is installed; once only the lagging host answers, its
        manifest is refused and nothing rolls back."""
        older = self.copy_tree("host-old")
        newer_pck = os.urandom(len(self.pck))
        self.publish_release(generation=2, pck=newer_pck)
        with self.host(self.publish) as new, self.host(older) as old:
            installed, said = self.update_from(old, new)
            self.assertTrue(installed, said)
            self.assertEqual(self.installed_pck(), newer_pck)
            self.assertIn("manifest host %s lags: generation 1, another host has 2" %
                          self.name(old), said)
            new.stop()
            installed, said = self.update_from(old, new)
            self.assertFalse(installed)
            self.assertIn("release downgrade rejected", said)
            self.assertEqual(self.installed_pck(), newer_pck)

    def test_every_host_down_is_one_error_naming_them(self):
        a = self.host(self.publish)
        b = self.host(self.copy_tree("host-b"))
        with a, b:
            pass  # started for their ports, stopped again: nothing answers there
        installed, said = self.update_from(a, b)
        self.assertFalse(installed)
        self.assertIn("(hosts tried: %s, %s)" % (self.name(a), self.name(b)), said)
        self.assertEqual(os.listdir(self.root), [], "nothing may be written")

    def test_an_expired_manifest_leaves_the_installed_build_playable(self):
        """A host that keeps serving an expired manifest (a frozen mirror): the
        update is refused as out of date, not as a network failure, and the
        installed build stays the one to play. Under Wine the real window
        shows its dock in every language, saved for a person to look at."""
        with self.nginx() as nginx:
            installed, said = self.update(nginx)
            self.assertTrue(installed, said)
            self.publish_release(generation=2, pck=os.urandom(len(self.pck)),
                                 expires="2020-01-01T00:00:00Z")
            installed, said = self.update(nginx)
            self.assertIn("release manifest expired", said)
            self.assertEqual(self.installed_pck(), self.pck)
            if not self.windows:
                self.assertFalse(installed)
                return
            with open(os.path.join(self.root, "smoke-result.json"), encoding="utf-8") as f:
                self.assertEqual(json.load(f), {"phase": "fallback", "ready": True})
            shots = os.path.join(cli.ARGS.bin_dir, "..", "shots")
            os.makedirs(shots, exist_ok=True)
            for code in ("en", "sk", "es", "pl", "de", "uk", "ru"):
                with self.subTest(language=code):
                    self.show_dock(code, os.path.join(shots, "expired-manifest-%s.png" % code))
        self.assertEqual(self.installed_pck(), self.pck)

    def show_dock(self, code, picture):
        """The window in language `code` until its check has failed, then a
        screenshot of the display."""
        with open(os.path.join(self.root, "language.json"), "w", encoding="utf-8") as f:
            json.dump({"language": code}, f)
        failures = self.log().count("release manifest expired")
        window = LauncherRun(self.launcher, self.local, self.environment())
        try:
            deadline = time.monotonic() + 120
            while self.log().count("release manifest expired") == failures:
                self.assertIsNone(window.poll(), "the window ended")
                self.assertLess(time.monotonic(), deadline, "no failed check in the log")
                time.sleep(0.3)
            # The dock eases into its failure state: a moment for it to settle.
            time.sleep(2)
            if os.path.exists(picture):
                os.remove(picture)
            subprocess.run(["import", "-window", "root", picture], check=True, timeout=60)
            self.assertGreater(os.path.getsize(picture), 10000)
        finally:
            window.close()
            window.communicate(timeout=60)

    def wine_offers_proxy_credentials(self, nginx, squid):
        """Whether this WinHTTP sends Basic credentials set for a proxy with
        its CONNECT: the smallest program that tries, against the same squid."""
        user, password = CREDENTIALS.split(":", 1)
        status, out = self.wine(self.probe, "preset", "127.0.0.1:%d" % squid.port, user, password,
                                nginx.url("/launcher/stable.json"))
        return status == 0


if __name__ == "__main__":
    cli.main()
