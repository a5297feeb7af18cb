#!/usr/bin/env python3
"""The trust key and channel build settings are checked when the build is
configured: a launcher that could only refuse to start must never be built."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("TM_TEST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
SETTINGS = os.path.abspath(os.path.join(SOURCE_DIR, "..", "cmake", "settings.cmake"))
GOOD = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"


def configure(key="", channel="stable", others=""):
    """tm_settings_source run alone with these settings: its exit status,
    its complaint and the settings file it generated ("" when it failed)."""
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "check.cmake")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f'include("{SETTINGS}")\n'
                    'set(CMAKE_BINARY_DIR "${CMAKE_CURRENT_LIST_DIR}")\n'
                    # The screen's page addresses are checked by the same
                    # function; valid ones keep each case about its setting.
                    'set(TM_WEB_URL "https://example.invalid")\n'
                    'set(TM_APP_STORE_URL "https://example.invalid/app")\n'
                    'set(TM_GOOGLE_PLAY_URL "https://example.invalid/play")\n'
                    'set(TM_CHANNEL "${CHANNEL}")\n'
                    'set(TM_OTHER_CHANNELS "${OTHERS}")\n'
                    'tm_settings_source(Launcher "https://r.invalid/s.json" "${KEY}" "1.0" '
                    '"false" out)\n')
        p = subprocess.run(["cmake", f"-DKEY={key}", f"-DCHANNEL={channel}", f"-DOTHERS={others}",
                            "-P", script], capture_output=True, text=True, timeout=60)
        generated = os.path.join(tmp, "generated", "Launcher_settings.cpp")
        text = open(generated, encoding="utf-8").read() if p.returncode == 0 else ""
        return p.returncode, p.stderr, text


class TrustKeySetting(unittest.TestCase):
    def test_keys(self):
        cases = [
            ("no key: a build for tests and tools", "", True),
            ("64 hex digits", GOOD, True),
            ("capital digits read the same", GOOD.upper(), True),
            ("one digit short", GOOD[:-1], False),
            ("one digit more", GOOD + "0", False),
            ("not hex", GOOD[:-1] + "g", False),
            ("surrounding space", " " + GOOD, False),
            ("the key file's seed and key together", GOOD * 2, False),
        ]
        for name, key, ok in cases:
            with self.subTest(name):
                code, err, _ = configure(key)
                self.assertEqual(code == 0, ok, err)
                if not ok:
                    self.assertIn("64 hexadecimal digits", err)


class ChannelSettings(unittest.TestCase):
    """The build's channel and the others a player may choose reach the
    generated settings as written, and a malformed entry stops the build."""

    def test_channels(self):
        code, err, text = configure(
            "", "stable", "beta=https://r.invalid/beta.json;qa-2=https://q.invalid/qa.json")
        self.assertEqual(code, 0, err)
        self.assertIn('s.channel = "stable";', text)
        self.assertIn('s.otherChannels.push_back({"beta", "https://r.invalid/beta.json"});', text)
        self.assertIn('s.otherChannels.push_back({"qa-2", "https://q.invalid/qa.json"});', text)
        for name, channel, others, words in [
            ("a capital in the channel", "Stable", "", "build channel"),
            ("an entry without its URL", "stable", "beta", "other channel"),
            ("a blank in the URL", "stable", "beta=https://r.invalid/b eta.json", "other channel"),
        ]:
            with self.subTest(name):
                code, err, _ = configure("", channel, others)
                self.assertNotEqual(code, 0)
                self.assertIn(words, err)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
