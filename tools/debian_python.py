"""The one way the picture scripts get their Debian packages: Debian's
python3-* packages serve the system interpreter, so a script run under
another python3 (a pyenv shim, a venv) installs what is missing and
restarts itself under /usr/bin/python3."""

import importlib.util
import os
import subprocess
import sys


def ensure(tool, packages, modules, needed_file):
    """Returns when every module imports and `needed_file` exists; otherwise
    installs the missing packages with apt-get and restarts the script."""
    if all(importlib.util.find_spec(m) for m in modules) and os.path.exists(needed_file):
        return
    flag = "TM_" + tool.upper() + "_RESTARTED"
    if os.environ.get(flag):
        sys.exit(tool + ": needs " + ", ".join(packages) + " for /usr/bin/python3")
    missing = [
        p for p in packages
        if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                          text=True).stdout != "install ok installed"
    ]
    if missing:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        print("installing: " + " ".join(missing), file=sys.stderr)
        cmd = sudo + ["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing
        if subprocess.call(cmd, env=env) != 0:
            subprocess.check_call(sudo + ["apt-get", "update", "-q"], env=env)
            subprocess.check_call(cmd, env=env)
    os.environ[flag] = "1"
    os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
