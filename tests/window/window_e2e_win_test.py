#!/usr/bin/env python3
"""The live window end to end, under Wine on a virtual X display (so only
the Windows tree registers it, as *_win tests are): smoke runs
that install, fail or stay offline, the single-instance rule, a bad
signature, a self-update hand-off that closes the window, and a window
closed (or a session ended) in the middle of work."""

import base64
import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import cli_support as cli  # noqa: E402
from cli_test import Workspace  # noqa: E402
from launcher_window import LauncherRun, winpath  # noqa: E402
from release_server import ReleaseServer, Server, State  # noqa: E402

PORT = 47613  # the release URL of TarroMerundLauncherWindowTest
PLAY_MS = 2000  # how long the substitute game plays when a case waits for its end
SOURCE_DIR = os.path.join(os.path.dirname(__file__), "..", "..")


class PortServer(ReleaseServer):
    """The test release server on the fixed port, waiting while another run holds it."""

    def __init__(self, root):
        self.state = State(root)
        deadline = time.monotonic() + 300
        while True:
            try:
                self.server = Server(self.state, port=PORT)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)


class PortHeld:
    """The fixed port bound but not listening, so a connection to it is
    refused: another run of this test on the machine would otherwise serve
    a release there meanwhile, and "unreachable" would find a server. That
    run waits, as for a server of this one."""

    def __enter__(self):
        deadline = time.monotonic() + 300
        while True:
            self.socket = socket.socket()
            try:
                self.socket.bind(("127.0.0.1", PORT))
                return self
            except OSError:
                self.socket.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)

    def __exit__(self, *exc):
        self.socket.close()


class WindowEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        bin_dir = cli.ARGS.bin_dir
        cls.launcher = os.path.join(bin_dir, "TarroMerundLauncherWindowTest.exe")
        cls.game = os.path.join(bin_dir, "TarroMerund.exe")
        cls.display = None
        if not os.environ.get("DISPLAY"):
            # The server picks a free display and names it once it listens.
            read, write = os.pipe()
            cls.display = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp"],
                                           pass_fds=(write,), stderr=subprocess.DEVNULL)
            os.close(write)
            with os.fdopen(read) as f:
                os.environ["DISPLAY"] = ":" + f.readline().strip()

    @classmethod
    def tearDownClass(cls):
        if cls.display:
            cls.display.kill()

    def setUp(self):
        self.ws = Workspace()
        self.local = os.path.join(self.ws.path, "Local App Data ž")
        self.root = os.path.join(self.local, "TarroMerund", "Launcher")
        self.player = os.path.join(self.ws.path, "Player Ž")
        os.makedirs(self.player)
        shutil.copyfile(self.launcher, os.path.join(self.player, "TarroMerundLauncher.exe"))
        self.exe = os.path.join(self.player, "TarroMerundLauncher.exe")
        self.publish = os.path.join(self.ws.path, "publish")
        self.window = None
        self.runs = []

    def tearDown(self):
        # A launcher a failed case left running would hold the port and the
        # folder for the next case.
        for run in self.runs:
            if run.poll() is None:
                run.kill()
                run.communicate(timeout=30)
        try:
            with open(os.path.join(self.root, "frame-proof.log"), encoding="utf-8") as f:
                proof = f.read()
        except FileNotFoundError:
            proof = ""
        self.ws.close()
        if proof:
            self.fail("a frame composed in pieces differs from a whole one:\n" + proof)

    # ---- helpers ----
    def publish_release(self, launcher=None, generation=1, corrupt_signature=False,
                        behaviour=None, pack_size=300000, members=None):
        """A signed release of the substitute game; `behaviour` (a dict) ships
        beside it and steers the game, its probe included; `members` are set
        in the release document before it is signed. Returns the server path
        of the game's data file."""
        game = os.path.join(self.ws.path, "game")
        os.makedirs(game, exist_ok=True)
        shutil.copyfile(self.game, os.path.join(game, "TarroMerund.exe"))
        behaviour_file = os.path.join(game, "TarroMerund.behaviour")
        if behaviour is None:
            if os.path.exists(behaviour_file):
                os.remove(behaviour_file)
        else:
            with open(behaviour_file, "w") as f:
                json.dump(behaviour, f)
        data = os.urandom(pack_size)
        with open(os.path.join(game, "TarroMerund.pck"), "wb") as f:
            f.write(data)
        doc = os.path.join(self.ws.path, "release.json")
        subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "tools", "make_release.py"), game,
                        "--launcher", launcher or self.exe, "--version", "1.%d" % generation,
                        "--launcher-version", "1.0.10", "--generation", str(generation),
                        "--publish", os.path.join(self.publish, "launcher"), "-o", doc,
                        "--tool", cli.ARGS.launcher, "--runner", cli.ARGS.runner,
                        # The launcher's own probe is what these tests watch; the
                        # substitute game records its runs beside itself, and a
                        # check here would ship that record in the next release.
                        "--no-game-check"],
                       check=True)
        if members:
            with open(doc, encoding="utf-8") as f:
                release = json.load(f)
            release.update(members)
            with open(doc, "w", encoding="utf-8") as f:
                json.dump(release, f)
        with open(doc, "rb") as f:
            envelope = json.loads(self.ws.sign(f.read()))
        if corrupt_signature:
            sig = bytearray(base64.b64decode(envelope["signature"]))
            sig[0] ^= 1
            envelope["signature"] = base64.b64encode(bytes(sig)).decode()
        with open(os.path.join(self.publish, "launcher", "stable.json"), "w") as f:
            json.dump(envelope, f)
        return "/launcher/files/%s/TarroMerund.pck" % hashlib.sha256(data).hexdigest()

    def start(self, exe=None, smoke=True, extra_env=None):
        """The launcher with its own LOCALAPPDATA, which Wine would replace for
        a program started from Linux; with_env starts it from Windows."""
        env = dict(os.environ)
        env.pop("TM_LAUNCHER_TEST_SMOKE", None)
        if smoke:
            env["TM_LAUNCHER_TEST_SMOKE"] = "1"
        # Every frame the window composes in pieces is checked against a
        # whole composition; tearDown fails the case on any difference.
        env["TM_LAUNCHER_TEST_FRAME_PROOF"] = "1"
        env.update(extra_env or {})
        run = LauncherRun(exe or self.exe, self.local, env)
        self.runs.append(run)
        return run

    def smoke_result(self):
        path = os.path.join(self.root, "smoke-result.json")
        with open(path, encoding="utf-8") as f:
            return f.read()

    def finish(self, process, timeout=120):
        out, err = process.communicate(timeout=timeout)
        return process.returncode, out, err

    def send(self, *args):
        """A key, command or click for the window started by start(smoke=False).
        When the window is gone, the failure says why: the launcher's exit
        status, its output (a crash report lands there) and its log."""
        drive = self.window.drive(*args)
        if drive.returncode == 0:
            return
        # A launcher without its window is usually on its way out.
        try:
            out, err = self.window.communicate(timeout=15)
            launcher = "the launcher ended with %d; its output:\n%s%s" % (
                self.window.returncode, out.decode(errors="replace"),
                err.decode(errors="replace"))
        except subprocess.TimeoutExpired:
            launcher = "the launcher is still running"
        self.fail("drive_window %s failed (%d): %s\n%s\nlauncher.log:\n%s" % (
            " ".join(map(str, args)), drive.returncode,
            (drive.stdout + drive.stderr).decode(errors="replace"), launcher, self.log()))

    def wait_until(self, what, condition, seconds=60, step=0.3):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                self.fail("gave up waiting for " + what)
            time.sleep(step)

    def our_processes(self):
        """Every process started from this test's folders (launcher, probed
        game, helper), as ps shows them: Wine names its processes by their
        Windows command line, and the folder's random tail is in both forms."""
        mark = os.path.basename(self.ws.path)[-8:]
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    line = f.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            if mark in line:
                found.append("%s %s" % (pid, line))
        return found

    def state_file(self):
        try:
            with open(os.path.join(self.root, "state.json"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def close_mid_work(self, window, how="close"):
        """Closes the window (or ends the session) while it works and checks
        that the launcher is gone quickly with everything it started, having
        left the install state and the log as they were."""
        state, log = self.state_file(), self.log()
        self.send(how)
        sent = time.monotonic()
        try:
            window.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            window.kill()
            self.fail("the launcher did not exit after '%s'" % how)
        elapsed = time.monotonic() - sent
        # The figure, for the record; the bound is loose (a loaded machine),
        # yet well under the five seconds a close used to wait.
        print("\nlauncher exited %.2f s after '%s'" % (elapsed, how), file=sys.stderr)
        self.assertLess(elapsed, 3.0)
        # A killed process needs a moment to leave the process table.
        deadline = time.monotonic() + 5
        while self.our_processes() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.our_processes(), [])
        self.assertEqual(self.state_file(), state)
        self.assertEqual(self.log(), log)

    def smoke_ends_ready(self):
        status, _, _ = self.finish(self.start())
        self.assertEqual(status, 0)
        self.assertEqual(json.loads(self.smoke_result()), {"phase": "ready", "ready": True})

    def language_file(self):
        try:
            with open(os.path.join(self.root, "language.json"), encoding="utf-8") as f:
                return json.load(f).get("language")
        except FileNotFoundError:
            return None

    def log(self):
        try:
            with open(os.path.join(self.root, "launcher.log"), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def settings(self):
        try:
            with open(os.path.join(self.root, "settings.json"), encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def partial_size(self, pack):
        path = os.path.join(self.root, "partial", pack.split("/")[3])
        return os.path.getsize(path) if os.path.exists(path) else 0

    # ---- cases ----
    def test_p_pauses_and_resumes_and_a_pause_holds_across_a_restart(self):
        pack = self.publish_release(pack_size=4000000)
        os.makedirs(self.root, exist_ok=True)
        # The player's limit, from the start: slow enough to pause midway.
        with open(os.path.join(self.root, "settings.json"), "w") as f:
            json.dump({"downloadLimit": 1000000}, f)
        with PortServer(self.publish) as server:
            server.rule(pack, timeline=True)
            window = self.window = self.start(smoke=False)
            try:
                self.wait_until("the pack on its way", lambda: len(server.sent()) > 8)
                self.send("key", "50")  # P
                self.wait_until("the pause saved", lambda: self.settings().get("paused") is True)
                # The run's transfers end within a second of the key...
                time.sleep(1)
                pieces, asked = len(server.sent()), len(server.requests(pack))
                # ...and then nothing more reaches the line.
                time.sleep(5)
                self.assertEqual(len(server.sent()), pieces)
                self.assertEqual(len(server.requests(pack)), asked)
                kept = self.partial_size(pack)
                self.assertGreater(kept, 0)
                self.assertEqual(self.settings().get("downloadLimit"), 1000000)
            finally:
                window.close()
                self.finish(window, timeout=60)

            # A start while paused checks the manifest and fetches no file.
            manifests = len(server.requests("/launcher/stable.json"))
            status, _, _ = self.finish(self.start())
            self.assertEqual(status, 0)
            self.assertEqual(json.loads(self.smoke_result()), {"phase": "paused", "ready": False})
            self.assertGreater(len(server.requests("/launcher/stable.json")), manifests)
            self.assertEqual(len(server.requests(pack)), asked)
            self.assertEqual(self.partial_size(pack), kept)

            # P again resumes from the byte after the last one kept.
            manifests = len(server.requests("/launcher/stable.json"))
            window = self.window = self.start(smoke=False)
            try:
                self.wait_until("the paused start settled",
                                lambda: len(server.requests("/launcher/stable.json")) > manifests)
                time.sleep(1)
                self.send("key", "50")
                self.wait_until("the pack asked for again",
                                lambda: len(server.requests(pack)) == asked + 1)
                resumed = server.requests(pack)[-1]
                self.assertEqual(resumed["headers"].get("range"), "bytes=%d-" % kept)
                self.assertTrue(resumed["headers"].get("if-range"))
                self.assertEqual(resumed["status"], 206)
                self.wait_until("the update installed", lambda: self.state_file() is not None)
                self.assertIs(self.settings().get("paused"), False)
            finally:
                window.close()
                self.finish(window, timeout=60)

    # ---- cases ----
    def test_first_start_installs_and_a_second_start_shows_its_window(self):
        self.publish_release()
        with PortServer(self.publish) as server:
            # The manifest answers late, so the first launcher still holds the
            # lock (its window shows it got that far) when the second starts.
            server.rule("/launcher/stable.json", delayMs=15000)
            first = self.start(smoke=False)
            self.window = first
            self.wait_until("the first window", lambda: first.drive("title").returncode == 0)
            self.send("minimize")
            second = self.start()
            status, out, err = self.finish(second, timeout=60)
            self.assertEqual((status, out, err), (0, b"", b""))
            # The second start made no window of its own and left the
            # install alone; the first came back to the front.
            placement = lambda: first.drive("placement").stdout.decode().split()
            self.wait_until("the first window in front",
                            lambda: placement() == ["restored", "front"], seconds=20)
            self.assertFalse(os.path.exists(os.path.join(self.root, "smoke-result.json")))
            self.send("close")
            status, _, _ = self.finish(first)
        self.assertEqual(status, 0)
        self.assertTrue(os.path.isfile(os.path.join(self.root, "LICENSE-runtime.txt")))

    def test_first_start_installs_while_a_second_start_is_answered(self):
        self.publish_release()
        with PortServer(self.publish) as server:
            # A smoke run's window stays hidden, and the ask is answered all
            # the same: the second start ends at once and the first installs.
            server.rule("/launcher/stable.json", delayMs=15000)
            first = self.start()
            notice = os.path.join(self.root, "LICENSE-runtime.txt")
            deadline = time.monotonic() + 60
            while not os.path.exists(notice) and time.monotonic() < deadline:
                time.sleep(0.2)
            status, _, err = self.finish(self.start())
            self.assertEqual((status, err), (0, b""))
            status, _, _ = self.finish(first)
        self.assertEqual(status, 0)
        self.assertEqual(self.smoke_result(), '{\n  "phase": "ready",\n  "ready": true\n}\n')

    def test_a_start_that_cannot_show_the_window_says_why_in_a_box(self):
        # An install folder that cannot be made: LOCALAPPDATA names a file.
        blocked = os.path.join(self.ws.path, "Blocked ž")
        with open(blocked, "w") as f:
            f.write("not a folder")
        cases = [
            ("no trust key in this build", cli.ARGS.launcher, self.local, False),
            ("an install folder that cannot be made", self.exe, blocked, False),
            # A smoke run says it on standard error alone: nobody answers a
            # box here, so one would hold the run until the timeout.
            ("the same in a smoke run", self.exe, blocked, True),
        ]
        for name, exe, local, smoke in cases:
            with self.subTest(name):
                env = dict(os.environ, TM_LAUNCHER_TEST_SMOKE="1" if smoke else "0")
                run = LauncherRun(exe, local, env)
                self.runs.append(run)
                box = None
                if not smoke:
                    self.assertIsNotNone(run.pid)
                    deadline = time.monotonic() + 60
                    while box is None and run.poll() is None and time.monotonic() < deadline:
                        answer = run.drive("messagebox")
                        if answer.returncode == 0:
                            box = answer.stdout.decode("utf-8").strip()
                        else:
                            time.sleep(0.3)
                status, out, err = self.finish(run, timeout=60)
                self.assertEqual((status, out), (1, b""))
                line = err.decode("utf-8").strip()
                self.assertEqual(len(line.splitlines()), 1, line)
                if smoke:
                    continue
                # One reason, the same in the box and on standard error.
                self.assertEqual(box, line)
                if exe == cli.ARGS.launcher:
                    self.assertEqual(line, "launcher trust key missing")

    def test_keys_and_clicks_reach_the_window(self):
        self.publish_release(behaviour={"playSleepMs": PLAY_MS})
        with PortServer(self.publish) as server:
            self.finish(self.start())  # installs the build
            window = self.window = self.start(smoke=False)
            try:
                manifest_requests = lambda: len(server.requests("/launcher/stable.json"))
                self.wait_until("the first check", lambda: manifest_requests() == 2)
                time.sleep(2)  # the check settles on "ready"

                # Esc with the menu closed does nothing: above all no check,
                # which is the dialog manager's answer to it (IDCANCEL is the
                # check button's id). A check would ask within milliseconds.
                self.send("key", "1B")
                time.sleep(2)
                self.assertEqual(manifest_requests(), 2)

                self.send("key", "74")  # F5
                self.wait_until("a check after F5", lambda: manifest_requests() == 3)
                time.sleep(2)

                self.send("key", "0D")  # Return anywhere plays
                self.wait_until("the game started by Return", lambda: self.plays() == 1)
                self.back_from_the_game()

                self.send("command", 3)  # the language button opens the menu on English
                for _ in range(4):
                    self.send("key", "28")  # down to Deutsch
                self.send("key", "26")
                self.send("key", "28")
                self.send("key", "0D")
                self.wait_until("German chosen", lambda: self.language_file() == "de")

                # A click outside the open menu closes it: Return then plays
                # instead of choosing the row below.
                self.send("command", 3)
                self.send("click", 5, 5)
                time.sleep(0.5)
                self.send("key", "28")
                self.send("key", "0D")
                self.wait_until("the game started by Return", lambda: self.plays() == 2)
                self.assertEqual(self.language_file(), "de")
                self.back_from_the_game()

                # A click on a row of the open menu picks that row's language
                # (client pixels at 980 x 620: rows 42 apart from 76 down).
                self.send("command", 3)
                self.send("click", 843, 138)  # Slovenčina, the second row
                self.wait_until("Slovak chosen by a click", lambda: self.language_file() == "sk")

                # Fonts, settings, the clock or the display changed: the kept
                # frame and the buttons are composed again from fresh fonts,
                # and the window goes on checking (the proof compares every
                # piece composed after them with a whole frame).
                checks = manifest_requests()
                for message in ("1D", "1A", "1E", "7E"):
                    self.send("message", message)
                self.send("key", "74")  # F5
                self.wait_until("a check after the broadcasts",
                                lambda: manifest_requests() == checks + 1)
            finally:
                window.close()
                self.finish(window, timeout=60)

    def plays(self):
        """How often the substitute game was started to play."""
        versions = os.path.join(self.root, "versions")
        count = 0
        for v in os.listdir(versions):
            record = os.path.join(versions, v, "TarroMerund.runs")
            if os.path.exists(record):
                with open(record, encoding="utf-8") as f:
                    count += f.read().count('"play"')
        return count

    def back_from_the_game(self):
        """Waits for the game's session to end, then brings the window to the
        front as the player's click would: the launcher minimised itself for
        the game and comes back without taking the focus, and the language
        menu stays open only in the window in front. The session is the time
        the launcher keeps its record of the running game; the game plays for
        two seconds (PLAY_MS), so the record is seen coming and going."""
        record = os.path.join(self.root, "game-process.json")
        self.wait_until("the launcher's record of the game", lambda: os.path.exists(record),
                        step=0.05)
        self.wait_until("the end of the game's session", lambda: not os.path.exists(record))
        self.send("activate")
        # The pointer goes where it hovers over nothing: over a row of the
        # open menu it would pick that row for the keys (one session of
        # this test leaves it over the second row, where it clicked).
        self.send("point", 5, 5)

    def test_launcher_started_while_the_game_runs_leaves_its_build_alone(self):
        # The player closes the launcher mid-game and opens it again. The
        # game holds its pack open without sharing, as a real game may.
        # A previous build is installed too: a check under the game would
        # find the active build unreadable and make the previous one active.
        play_ms = 12000
        behaviour = {"playSleepMs": play_ms, "holdOpen": "TarroMerund.pck"}
        self.publish_release(behaviour=behaviour)
        with PortServer(self.publish) as server:
            self.smoke_ends_ready()
            self.publish_release(behaviour=behaviour, generation=2)
            self.smoke_ends_ready()
            # The two installs, one line each; nothing may join them.
            installs = self.log()
            self.assertEqual([line.split(" | ")[0].split(" ", 1)[1]
                              for line in installs.splitlines()], ["installed", "installed"])
            os.remove(os.path.join(self.root, "smoke-result.json"))
            manifest_requests = lambda: len(server.requests("/launcher/stable.json"))
            window = self.window = self.start(smoke=False)
            self.wait_until("the first check", lambda: manifest_requests() == 3)
            time.sleep(2)  # the check settles on "ready"
            self.send("key", "0D")
            record = os.path.join(self.root, "game-process.json")
            self.wait_until("the game's start", lambda: os.path.exists(record), step=0.05)
            started = time.monotonic()
            self.send("close")
            window.communicate(timeout=60)
            state = self.state_file()
            state_time = os.stat(os.path.join(self.root, "state.json")).st_mtime_ns

            again = self.start()
            # While the game runs the new launcher fetches nothing, checks
            # nothing and writes nothing; it shows the running game.
            while time.monotonic() - started < play_ms / 1000 - 2:
                self.assertIsNone(again.poll())
                time.sleep(0.5)
            self.assertTrue(os.path.exists(record))
            self.assertEqual(manifest_requests(), 3)
            self.assertEqual(self.state_file(), state)
            self.assertEqual(os.stat(os.path.join(self.root, "state.json")).st_mtime_ns,
                             state_time)
            # The smoke run ends only on a settled state: "running" is not one.
            self.assertFalse(os.path.exists(os.path.join(self.root, "smoke-result.json")))

            # The game ends: the launcher checks the build it left alone and
            # is ready with it, without downloading it again.
            status, _, _ = self.finish(again)
            self.assertEqual(status, 0)
            self.assertEqual(json.loads(self.smoke_result()), {"phase": "ready", "ready": True})
            self.assertEqual(manifest_requests(), 4)
            self.assertEqual(self.state_file(), state)
            self.assertEqual(self.log(), installs)

    def shoot_every_language(self, name):
        """A screenshot of the display in each language, each picked by a
        click on its row of the language menu (client pixels at 980 x 620:
        rows 42 apart from 76 down), into the tree's window-shots folder for
        a person to look at. English is chosen again at the end."""
        shots = os.path.join(cli.ARGS.bin_dir, "window-shots")
        os.makedirs(shots, exist_ok=True)
        codes = ("en", "sk", "es", "pl", "de", "uk", "ru")
        for row, code in enumerate(codes + ("en",)):
            # The window starts in English (its language file names none or
            # English); every other one is picked.
            if row > 0:
                self.send("command", 3)
                time.sleep(0.3)
                self.send("click", 843, 96 + 42 * (row % len(codes)))
                self.wait_until(code + " chosen", lambda: self.language_file() == code)
            if row == len(codes):
                break
            time.sleep(0.8)  # a tick and a paint
            if shutil.which("import"):
                subprocess.run(["import", "-window", "root",
                                os.path.join(shots, "%s-%s.png" % (name, code))], check=False)

    def test_required_and_optional_updates_through_a_failed_download_and_a_restart(self):
        for required in (True, False):
            with self.subTest(required=required):
                shutil.rmtree(self.local, ignore_errors=True)
                self.publish_release()
                with PortServer(self.publish):
                    self.smoke_ends_ready()
                pck = self.publish_release(generation=2, members={"required": required})
                kind = "required" if required else "optional"
                try:
                    with PortServer(self.publish) as server:
                        server.rule(pck, corrupt=1000)
                        self.window = self.start(smoke=False)
                        # The first build's install is logged already.
                        self.wait_until("the failed update",
                                        lambda: "download checksum mismatch" in self.log())
                        logged = self.log().count("\n")
                        with open(os.path.join(self.root, "state.json"), encoding="utf-8") as f:
                            state = json.load(f)
                        self.assertEqual(state.get("requiredPending", 0), 2 if required else 0)
                        self.shoot_every_language(kind + "-failed-download")
                        self.window.close()
                        self.finish(self.window, timeout=60)
                    # A restart while the server cannot be reached: it ends
                    # every connection (a network failure, as an outage
                    # gives), and holds the port meanwhile.
                    with PortServer(self.publish) as server:
                        server.rule("/launcher/stable.json", dropAt=0)
                        self.window = self.start(smoke=False)
                        self.wait_until("the offline start",
                                        lambda: self.log().count("\n") == logged + 1)
                        self.shoot_every_language(kind + "-restart-offline")
                finally:
                    self.window.close()
                    self.finish(self.window, timeout=60)
                self.assertTrue(any("download checksum mismatch" in line
                                    for line in self.log().splitlines()), self.log())
                os.remove(os.path.join(self.root, "launcher.log"))

    def test_unreachable_server(self):
        # Nothing installed: an error, which ends the smoke run.
        with PortHeld():
            status, _, _ = self.finish(self.start())
        self.assertEqual(status, 0)
        self.assertEqual(json.loads(self.smoke_result()), {"phase": "error", "ready": False})

        # With an installed build the launcher goes offline and keeps running.
        self.publish_release()
        with PortServer(self.publish):
            self.finish(self.start())
        os.remove(os.path.join(self.root, "smoke-result.json"))
        with PortHeld():
            running = self.start()
            time.sleep(8)
            self.assertIsNone(running.poll())
            self.assertFalse(os.path.exists(os.path.join(self.root, "smoke-result.json")))
            running.close()
            status, _, _ = self.finish(running, timeout=60)
        self.assertEqual(status, 0)

    def test_a_player_switches_to_beta_and_back(self):
        # The beta release first, moved to its own manifest URL, then the
        # stable one: each channel counts its own generations.
        self.publish_release(generation=5, members={"channel": "beta"})
        launcher = os.path.join(self.publish, "launcher")
        os.replace(os.path.join(launcher, "stable.json"), os.path.join(launcher, "beta.json"))
        self.publish_release(generation=1)

        def state():
            with open(os.path.join(self.root, "state.json"), encoding="utf-8") as f:
                return json.load(f)

        def channel_setting():
            try:
                with open(os.path.join(self.root, "settings.json"), encoding="utf-8") as f:
                    return json.load(f).get("channel")
            except FileNotFoundError:
                return None

        def version():
            with open(os.path.join(self.root, "versions", state()["active"], "release.json"),
                      encoding="utf-8") as f:
                release = json.loads(base64.b64decode(json.load(f)["payload"]))
            return release["game"]["version"]

        with PortServer(self.publish) as server:
            self.smoke_ends_ready()
            self.assertEqual(version(), "1.1")
            self.window = self.start(smoke=False)
            try:
                self.wait_until("the first check",
                                lambda: len(server.requests("/launcher/stable.json")) == 2)
                time.sleep(2)
                # The channel link sits left of the key hints in the footer
                # (client pixels at 980 x 620); its right end is where the
                # first click from the right finds it.
                at = None
                for x in range(700, 300, -6):
                    self.send("click", x, 590)
                    time.sleep(0.15)
                    if channel_setting() == "beta":
                        at = x
                        break
                self.assertIsNotNone(at, "no channel link in the footer")
                self.wait_until("the beta build", lambda: version() == "1.5")
                self.assertEqual(state()["generation"], 1)
                self.assertEqual(state()["generations"], {"beta": 5})
                time.sleep(1.5)
                shots = os.path.join(cli.ARGS.bin_dir, "window-shots")
                os.makedirs(shots, exist_ok=True)
                subprocess.run(["import", "-window", "root",
                                os.path.join(shots, "channel-beta.png")], check=False)
                # Back to stable: its build installs though its generation is lower.
                self.send("click", at, 590)
                self.wait_until("the stable channel again", lambda: channel_setting() == "")
                self.wait_until("the stable build", lambda: version() == "1.1")
                self.assertEqual(state()["generation"], 1)
                self.assertEqual(state()["generations"], {"beta": 5})
                # Three installs (stable, beta, stable again) and no failure.
                installs = [line.split(" | ")[2] for line in self.log().splitlines()
                            if " installed | " in line]
                self.assertEqual(installs, ["game none -> 1.1", "game 1.1 -> 1.5", "game 1.5 -> 1.1"],
                                 self.log())
                self.assertEqual(len(self.log().splitlines()), 3, self.log())
            finally:
                self.window.close()
                self.finish(self.window, timeout=60)

    def test_bad_signature_is_an_integrity_failure(self):
        self.publish_release(corrupt_signature=True)
        with PortServer(self.publish):
            self.finish(self.start())
        result = json.loads(self.smoke_result())
        self.assertIn(result["phase"], ("fallback", "error"))
        self.assertIn("invalid release signature", self.log())

    def test_newer_launcher_takes_over_after_the_handshake(self):
        self.publish_release()
        with PortServer(self.publish):
            self.finish(self.start())
            # The next release names another launcher executable: this one
            # with a byte more, so a different file that still runs.
            newer_exe = os.path.join(self.ws.path, "newer", "TarroMerundLauncher.exe")
            os.makedirs(os.path.dirname(newer_exe))
            shutil.copyfile(self.launcher, newer_exe)
            with open(newer_exe, "ab") as f:
                f.write(b"\0")
            self.publish_release(launcher=newer_exe, generation=2)
            status, _, _ = self.finish(self.start())
            self.assertEqual(status, 0)
            # The window closed for the helper, which swaps the executable.
            deadline = time.monotonic() + 60
            with open(newer_exe, "rb") as f:
                newer = f.read()
            while time.monotonic() < deadline:
                with open(self.exe, "rb") as f:
                    if f.read() == newer:
                        break
                time.sleep(0.5)
            with open(self.exe, "rb") as f:
                self.assertEqual(f.read(), newer)
        staged = os.listdir(os.path.join(self.root, "self"))
        self.assertTrue(staged)


    def test_closing_mid_download_and_ending_the_session(self):
        self.publish_release()
        with PortServer(self.publish) as server:
            self.smoke_ends_ready()
            for how in ("close", "endsession"):
                with self.subTest(how):
                    # A new build whose data arrives slowly.
                    pck = self.publish_release(generation=2 if how == "close" else 3)
                    server.clear_rules()
                    server.rule(pck, dripBytes=4096, dripMs=250)
                    window = self.window = self.start(smoke=False)
                    self.wait_until("the download", lambda: server.requests(pck))
                    time.sleep(1)  # bytes are arriving
                    self.close_mid_work(window, how)
                    server.clear_rules()
                    self.smoke_ends_ready()

    def test_closing_during_the_probe_ends_the_probed_game(self):
        self.publish_release()
        with PortServer(self.publish):
            self.smoke_ends_ready()
            # The new build's self-test takes a minute.
            probed = os.path.join(self.ws.path, "probe runs.jsonl")
            self.publish_release(generation=2, behaviour={"probeSleepMs": 60000,
                                                          "record": winpath(probed)})
            window = self.window = self.start(smoke=False)
            self.wait_until("the probe", lambda: os.path.exists(probed))
            self.close_mid_work(window)
            self.publish_release(generation=3)
            self.smoke_ends_ready()

    def test_closing_during_the_hand_off_ends_the_helper(self):
        self.publish_release()
        with PortServer(self.publish):
            self.smoke_ends_ready()
            # The release's launcher is a program that never answers the
            # hand-off: the substitute game, told to sleep for a minute.
            silent = os.path.join(self.ws.path, "silent", "TarroMerundLauncher.exe")
            os.makedirs(os.path.dirname(silent))
            shutil.copyfile(self.game, silent)
            self.publish_release(launcher=silent, generation=2)
            started = os.path.join(self.ws.path, "helper runs.jsonl")
            behaviour = self.ws.file("helper.behaviour", json.dumps(
                {"playSleepMs": 60000, "record": winpath(started)}).encode())
            window = self.window = self.start(
                smoke=False, extra_env={"TM_GAME_BEHAVIOUR": winpath(behaviour)})
            self.wait_until("the helper", lambda: os.path.exists(started))
            self.close_mid_work(window)
            self.publish_release(generation=3)
            self.smoke_ends_ready()


if __name__ == "__main__":
    cli.main()
