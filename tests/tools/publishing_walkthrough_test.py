#!/usr/bin/env python3
"""The publisher's walkthrough in docs/publishing.md, run from the page.

Every shell block of the page carries one marker line before it: `<!--
walkthrough: run -->` or `<!-- walkthrough: not run: why -->`. The blocks
marked run are run in page order, in one shell, with the tools of the build
under test (natively, or the Windows build under Wine), against nginx on
loopback started with the page's own server block, its worker running as
another user where the test runs as root (as a web host's nginx does). So
a command the page shows that the tools stop accepting, an upload the
server cannot read, or a release the host check would not pass fails here.

What the page leaves to the reader is set here, as its "not run" block
says: the channel's folder (nginx on loopback, plain http, which only the
test build takes), the upload target (the nginx root), `tm` (the test
build of the launcher: it trusts the test key, so the key the walkthrough
generates is replaced by the test key once it is made), and
`--no-game-check` for the Linux build, which cannot run the Windows game.
"""

import base64
import binascii
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cli_support as cli  # noqa: E402
import real_servers  # noqa: E402

SOURCE_DIR = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
PAGE = os.path.join(SOURCE_DIR, "..", "docs", "publishing.md")
MARKER = re.compile(r"^<!-- walkthrough: (run|not run: .+) -->$")
FENCE = re.compile(r"^```(\w*)\s*$")


def blocks(text):
    """(language, marker or None, first line number, code) of every fenced
    block, in page order."""
    lines = text.split("\n")
    out = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start = i
        i += 1
        while i < len(lines) and lines[i] != "```":
            i += 1
        before = lines[start - 1] if start else ""
        marker = MARKER.match(before)
        out.append((m.group(1), marker.group(1) if marker else None, start + 1,
                    "\n".join(lines[start + 1:i])))
        i += 1
    return out


def loopback(server_block, port, root):
    """The page's server block on a loopback port over plain http, serving `root`."""
    out = []
    for line in server_block.split("\n"):
        stripped = line.strip()
        if stripped.startswith("listen "):
            line = "    listen 127.0.0.1:%d;" % port
        elif stripped.startswith(("ssl_certificate", "server_name")):
            continue
        elif stripped.startswith("root "):
            line = '    root "%s";' % root
        out.append(line)
    return "\n".join(out)


class Walkthrough(unittest.TestCase):
    def setUp(self):
        with open(PAGE, encoding="utf-8") as f:
            self.page = f.read()

    def test_every_shell_block_is_marked(self):
        text_lines = self.page.split("\n")
        for language, marker, line, _ in blocks(self.page):
            if language == "sh":
                self.assertIsNotNone(marker, "docs/publishing.md:%d: a shell block without a marker"
                                     % line)
                self.assertIsNone(MARKER.match(text_lines[line - 3]) if line >= 3 else None,
                                  "docs/publishing.md:%d: two markers" % line)
        for number, text in enumerate(text_lines):
            if MARKER.match(text):
                self.assertTrue(number + 1 < len(text_lines)
                                and text_lines[number + 1].startswith("```sh"),
                                "docs/publishing.md:%d: a marker without a shell block"
                                % (number + 1))

    def test_the_walkthrough_publishes_a_release_launchers_install(self):
        if not os.access(real_servers.NGINX, os.X_OK) or not shutil.which("rsync"):
            self.skipTest("nginx or rsync missing (scripts/setup installs them)")
        found = blocks(self.page)
        servers = [code for language, _, _, code in found if language == "nginx"]
        self.assertEqual(len(servers), 1, "the page shows one nginx server block")
        runs = [(line, code) for language, marker, line, code in found
                if language == "sh" and marker == "run"]
        self.assertTrue(runs)

        work = tempfile.mkdtemp(prefix="Tarro walkthrough Žofia ")
        self.addCleanup(shutil.rmtree, work, True)
        # A worker of another user reaches the web root through these.
        os.chmod(work, 0o755)
        site = os.path.join(work, "srv", "site")
        os.makedirs(site)
        os.chmod(os.path.dirname(site), 0o755)
        os.chmod(site, 0o755)
        for version in ("1.4", "1.5"):
            self.game_build(os.path.join(work, "game", version))
        os.makedirs(os.path.join(work, "build", "stable"))
        shutil.copy(cli.ARGS.test_launcher,
                    os.path.join(work, "build", "stable", "TarroMerundLauncher.exe"))
        test_key = os.path.join(work, "test-key.json")
        with open(os.path.join(SOURCE_DIR, "support", "test_key.txt"), encoding="ascii") as f:
            seed, public = f.read().splitlines()[1:3]
        with open(test_key, "w", encoding="ascii") as f:
            json.dump({"privateKey": base64.b64encode(binascii.unhexlify(seed + public)).decode(),
                       "publicKey": public}, f)

        nginx = real_servers.Nginx(site)
        nginx.server_block = lambda port: loopback(servers[0], port, site)
        if os.geteuid() == 0:
            nginx.user = "nobody nogroup"
        with nginx:
            tool = " ".join(shlex.quote(p) for p in
                            ([cli.ARGS.runner] if cli.ARGS.runner else []) + [cli.ARGS.test_launcher])
            script = [
                "set -euo pipefail",
                "channel=%s" % shlex.quote(nginx.url("/launcher")),
                "site=%s" % shlex.quote(site),
                'tm() { %s "$@"; }' % tool,
                # The Windows build runs the game's headless check on the substitute game.
                "unchecked=%s" % ("" if cli.ARGS.runner else "--no-game-check"),
            ]
            for line, code in runs:
                script.append("echo '== docs/publishing.md:%d' >&2" % line)
                script.append(code)
                if "--generate-key" in code:
                    # The build under test trusts the test key, not the one just made.
                    script.append("cp %s key.json" % shlex.quote(test_key))
            p = subprocess.run(["bash", "-c", "\n".join(script)], cwd=work,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
            log = nginx.access_log()
        out, err = p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
        self.assertEqual(p.returncode, 0, "the walkthrough stopped at the last block named:\n"
                         + err + out)
        self.assertIn("TM_TRUST_KEY_HEX=", out)
        self.assertIn("SIGNED_RELEASE_OK", out)
        self.assertIn("launchers would install this release", out)
        # The host check read the uploaded tree through nginx: nothing refused.
        statuses = {e["status"] for e in log}
        self.assertTrue(statuses <= {200, 206}, log)
        with open(os.path.join(site, "launcher", "stable.json"), encoding="utf-8") as f:
            self.assertIn("signature", json.load(f))

    def game_build(self, folder):
        """A game build: the substitute game (which answers the headless check)
        as TarroMerund.exe, its pack and a data file."""
        os.makedirs(os.path.join(folder, "data"))
        name = "TarroMerund.exe" if cli.ARGS.runner else "TarroMerund"
        shutil.copy(os.path.join(cli.ARGS.bin_dir, name), os.path.join(folder, "TarroMerund.exe"))
        with open(os.path.join(folder, "TarroMerund.pck"), "wb") as f:
            f.write(os.urandom(200000))
        with open(os.path.join(folder, "data", "maps.txt"), "w", encoding="utf-8") as f:
            f.write("two new maps\n")


if __name__ == "__main__":
    cli.main()
