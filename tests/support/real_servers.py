"""Real servers nobody here wrote, for end-to-end rows: nginx serving a
release tree over TLS and squid as a forward proxy, with or without Basic
credentials. Each runs in the foreground as a child of the test and is tied
to it: it is stopped when the `with` block ends, and the kernel ends it when
the test process dies however it dies (killed by a timeout included), so no
run leaves a server behind.

The certificates come from a root made for the run (`Certificates`): a
client trusts it only where a test puts it (the Wine prefix's own Root
store, or the native client's test seam), never the machine's store.
"""

import base64
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
SQUID = shutil.which("squid") or "/usr/sbin/squid"
BASIC_NCSA_AUTH = "/usr/lib/squid/basic_ncsa_auth"
ROOT_NAME = "Tarro Merund test root"

_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the child between fork and exec: the kernel sends SIGTERM
    # (nginx and squid stop cleanly on it) when the test process ends.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def available():
    """Why the real servers cannot run here, or "" when they can."""
    for program in (NGINX, SQUID, BASIC_NCSA_AUTH, shutil.which("openssl")):
        if not program or not os.access(program, os.X_OK):
            return "missing %s (scripts/setup installs it)" % (program or "openssl")
    return ""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


class Certificates:
    """A root made for this run and server certificates it signs: one for
    "localhost" and one for another name, plus a localhost certificate from
    a second root that nobody trusts."""

    def __init__(self, folder):
        self.folder = folder
        self.root = self._root("root", ROOT_NAME)
        self.untrusted_root = self._root("untrusted-root", "Tarro Merund untrusted root")
        self.localhost = self._leaf("localhost", self.root, "DNS:localhost,IP:127.0.0.1")
        self.other_name = self._leaf("elsewhere", self.root, "DNS:elsewhere.invalid")
        self.untrusted = self._leaf("untrusted", self.untrusted_root, "DNS:localhost,IP:127.0.0.1")

    def _path(self, name):
        return os.path.join(self.folder, name)

    def _root(self, name, subject):
        cert, key = self._path(name + ".pem"), self._path(name + ".key")
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=" + subject, "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", key, "-out", cert)
        return cert, key

    def _leaf(self, name, issuer, san):
        cert, key, csr = (self._path(name + ext) for ext in (".pem", ".key", ".csr"))
        ext = self._path(name + ".ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=%s\nextendedKeyUsage=serverAuth\n"
                    "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n" % san)
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + san.split(",")[0][4:],
                 "-keyout", key, "-out", csr)
        _openssl("x509", "-req", "-in", csr, "-CA", issuer[0], "-CAkey", issuer[1],
                 "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", cert)
        return cert, key


class _Child:
    """A server process in the foreground, stopped on exit of the block."""

    name = "server"

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tm-%s-" % self.name)
        self.process = None
        self.port = 0

    def command(self):
        raise NotImplementedError

    def pick_port(self):
        return free_port()

    def logs(self):
        return ""

    def start(self):
        # A port found free may be taken before the server binds it; then
        # the server ends at once, and another port is tried.
        for _ in range(5):
            self.port = self.pick_port()
            self.configure()
            with open(os.path.join(self.folder, "output.log"), "ab") as output:
                self.process = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL,
                                                stdout=output, stderr=output,
                                                preexec_fn=_die_with_parent, cwd=self.folder)
            deadline = time.monotonic() + 60
            while self.process.poll() is None and time.monotonic() < deadline:
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                    return self
                except OSError:
                    time.sleep(0.1)
            self.stop()
        raise RuntimeError("%s did not start:\n%s%s" % (self.name, self._read("output.log"),
                                                         self.logs()))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def _read(self, name):
        try:
            with open(os.path.join(self.folder, name), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""


class Nginx(_Child):
    """nginx serving `root` on 127.0.0.1: over TLS with one certificate, or
    over plain HTTP without one."""

    name = "nginx"

    def __init__(self, root, certificate=None, port=0):
        super().__init__()
        self.root = os.path.abspath(root)
        self.certificate = certificate
        self.fixed_port = port
        # nginx's own rate limit for the release files ("512k"), or None.
        self.limit_rate = None
        # The hosting guide's caching headers, and directives added to the
        # server (a host set up wrong: "gzip on; gzip_types *;", "max_ranges 0;").
        self.manifest_cache = "no-cache"
        self.files_cache = "public, max-age=31536000, immutable"
        self.extra = ""
        # The account nginx's worker serves as ("nobody nogroup", as a
        # packaged nginx serves as www-data), or None for the test's own.
        # Only root can hand the worker to another account.
        self.user = None

    def restart(self):
        """Stops and starts again with the settings as they are now; a port
        of a build's URL stays the same."""
        self.stop()
        if not self.fixed_port:
            self.fixed_port = self.port
            try:
                return self.start()
            finally:
                self.fixed_port = 0
        return self.start()

    def pick_port(self):
        if not self.fixed_port:
            return free_port()
        # A build whose release URL names the port: wait while another run holds it.
        deadline = time.monotonic() + 300
        while True:
            try:
                with socket.socket() as s:
                    s.bind(("127.0.0.1", self.fixed_port))
                return self.fixed_port
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)

    def configure(self):
        d = self.folder
        limit = "      limit_rate %s;\n" % self.limit_rate if self.limit_rate else ""
        if self.certificate:
            tls = (f"    listen 127.0.0.1:{self.port} ssl;\n"
                   f"    ssl_certificate {self.certificate[0]};\n"
                   f"    ssl_certificate_key {self.certificate[1]};\n")
        else:
            tls = f"    listen 127.0.0.1:{self.port};\n"
        temp = "".join("  %s_temp_path %s;\n" % (k, os.path.join(d, k))
                       for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        # Without a master process nginx serves as whoever started it; the
        # master is what hands the worker to another account.
        user = f"user {self.user};\nmaster_process on;" if self.user else "master_process off;"
        conf = f"""daemon off;
{user}
worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/error.log info;
events {{ worker_connections 64; }}
http {{
  # What reached the origin: a proxy's credentials never may.
  log_format origin '"$request" $status $body_bytes_sent "$http_range" "$http_if_range" '
                    '"$http_proxy_authorization" "$http_authorization"';
  access_log {d}/access.log origin;
{temp}  default_type application/octet-stream;
  server {{
{tls}    server_name localhost;
    root "{self.root}";
{self.extra}
    location = /launcher/stable.json {{ add_header Cache-Control "{self.manifest_cache}"; }}
    location /launcher/files/ {{
      add_header Cache-Control "{self.files_cache}";
{limit}    }}
    # A server whose own gateway fails, as an origin behind a proxy can.
    location = /gateway-error.json {{ return 502; }}
  }}
}}
"""
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write(conf)

    def command(self):
        return [NGINX, "-p", self.folder, "-c", os.path.join(self.folder, "nginx.conf"), "-e",
                os.path.join(self.folder, "error.log")]

    def url(self, path="/"):
        if not self.certificate:
            return "http://127.0.0.1:%d%s" % (self.port, path)
        return "https://localhost:%d%s" % (self.port, path)

    def access_log(self):
        """Every request so far as a dict: request, status, sent, range,
        if_range, proxy_authorization, authorization ("-" when absent)."""
        out = []
        for line in self._read("access.log").splitlines():
            parts = line.split('"')
            if len(parts) < 11:
                continue
            status, sent = parts[2].split()
            out.append({"request": parts[1], "status": int(status), "sent": int(sent),
                        "range": parts[3], "if_range": parts[5],
                        "proxy_authorization": parts[7], "authorization": parts[9]})
        return out

    def logs(self):
        return self._read("error.log")


class Squid(_Child):
    """squid as a forward proxy on 127.0.0.1 that opens CONNECT tunnels to
    any port; with `credentials` ("user:password") only for Basic
    credentials that match."""

    name = "squid"

    def __init__(self, credentials=None):
        super().__init__()
        self.credentials = credentials

    def configure(self):
        d = self.folder
        auth = ""
        if self.credentials:
            user, password = self.credentials.split(":", 1)
            digest = subprocess.run(["openssl", "passwd", "-apr1", password], check=True,
                                    capture_output=True, text=True).stdout.strip()
            with open(os.path.join(d, "passwd"), "w") as f:
                f.write("%s:%s\n" % (user, digest))
            auth = (f"auth_param basic program {BASIC_NCSA_AUTH} {d}/passwd\n"
                    "auth_param basic children 1 startup=1 idle=1\n"
                    "auth_param basic realm Tarro Merund test proxy\n"
                    "acl known proxy_auth REQUIRED\n"
                    "http_access allow known\n")
        conf = f"""http_port 127.0.0.1:{self.port}
pid_filename none
cache_log {d}/cache.log
access_log stdio:{d}/access.log
cache_store_log none
logfile_rotate 0
coredump_dir {d}
netdb_filename none
pinger_enable off
cache deny all
cache_mem 8 MB
shutdown_lifetime 0 seconds
visible_hostname tarro-test-proxy
dns_v4_first on
{auth}{"" if self.credentials else "http_access allow all"}
http_access deny all
"""
        with open(os.path.join(d, "squid.conf"), "w") as f:
            f.write(conf)
        if os.geteuid() == 0:
            # squid will not run as root: it becomes its own user, which must
            # reach its logs and the password file.
            os.chmod(d, 0o755)
            for name in ("access.log", "cache.log"):
                open(os.path.join(d, name), "a").close()
            shutil.chown(d, "proxy")
            for name in os.listdir(d):
                shutil.chown(os.path.join(d, name), "proxy")

    def command(self):
        return [SQUID, "-N", "-f", os.path.join(self.folder, "squid.conf")]

    def url(self, credentials=None):
        who = credentials + "@" if credentials else ""
        return "http://%s127.0.0.1:%d" % (who, self.port)

    def access_log(self):
        """(result code/status, method, target, user) of every request so far."""
        out = []
        for line in self._read("access.log").splitlines():
            f = line.split()
            if len(f) >= 8:
                out.append((f[3], f[5], f[6], f[7]))
        return out

    def logs(self):
        return self._read("cache.log")


def basic(credentials):
    return "Basic " + base64.b64encode(credentials.encode()).decode()
