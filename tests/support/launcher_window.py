"""A launcher window started by a test under Wine, and the messages sent to
it. Tests run side by side in one Wine session, so everything here names the
one launcher process the test started (by its Windows process id), never
every launcher of the session or the first window of the launcher's class."""

import os
import subprocess
import time

import cli_support as cli


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class LauncherRun:
    """One launcher started through with_env (which sets LOCALAPPDATA on the
    Windows side, where Wine would otherwise replace it). Its standard error
    carries the launcher's output; its first line of standard output is the
    launcher's process id."""

    def __init__(self, exe, local_app_data, env, bin_dir=None):
        bin_dir = bin_dir or cli.ARGS.bin_dir
        self.drive_exe = os.path.join(bin_dir, "drive_window.exe")
        self.process = subprocess.Popen(
            [cli.ARGS.runner, os.path.join(bin_dir, "with_env.exe"), "--print-pid",
             "LOCALAPPDATA=" + winpath(local_app_data), "--", winpath(exe)],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._pid = None
        self._out = b""

    @property
    def pid(self):
        """The launcher's Windows process id; None when it never started."""
        if self._pid is None:
            line = self.process.stdout.readline()
            if not line.strip().isdigit():
                self._out = line
                return None
            self._pid = int(line)
        return self._pid

    @property
    def returncode(self):
        return self.process.returncode

    def poll(self):
        return self.process.poll()

    def communicate(self, timeout=None):
        self.pid  # the id line is not the launcher's output
        out, err = self.process.communicate(timeout=timeout)
        return self._out + out, err

    def kill(self):
        """Ends the launcher (not only with_env, whose end would leave it running)."""
        if self.pid is not None:
            self.drive("kill")
        self.process.kill()

    def drive(self, *args):
        """drive_window on this launcher's window; returns the finished run."""
        if self.pid is None:
            return subprocess.CompletedProcess([], 1, b"", b"the launcher did not start")
        return subprocess.run([cli.ARGS.runner, self.drive_exe, "--pid", str(self.pid)] +
                              [str(a) for a in args], capture_output=True)

    def close(self, seconds=15):
        """The title bar's close, once the window exists; a launcher that
        never shows one within `seconds` is ended instead."""
        deadline = time.monotonic() + seconds
        while self.poll() is None:
            if self.drive("close").returncode == 0:
                return
            if time.monotonic() > deadline:
                self.kill()
                return
            time.sleep(0.3)
