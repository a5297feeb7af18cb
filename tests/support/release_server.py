#!/usr/bin/env python3
"""Local release server for the launcher's tests.

Serves a release tree (launcher/stable.json, launcher/files/<sha>/<name>) over
HTTP on 127.0.0.1 and misbehaves on request, per path, the way real servers
and networks do: odd status codes, redirects, lying or missing lengths, bytes
too many or too few, corrupted bytes, stalls, slow drips, gzip, endless
bodies. Every request is logged so a test can tell what was fetched.

Driven in one of two ways:

* From a test program (C++ fixture, possibly running under Wine, where no
  pipes reach a Unix child): `release_server.py --control DIR`. The server
  writes its port to DIR/port, re-reads DIR/script.json on every request
  ({"root": "...", "rules": {"/path": {...}}}) and appends one JSON line per
  request to DIR/requests.log. It exits when the test program drops its
  lifeline connection (GET /_control/lifeline), or when none arrives within
  --lifeline-timeout seconds of the start, so a crashed test leaves nothing
  running.
* From Python tests: `with ReleaseServer(root) as s: s.rule("/x", status=404)`.

The rule for the path "*" applies to every path without one of its own.

Rule members (all optional):
  status          status code (default 200, or 404 when there is no file)
  location        Location header
  body            text served instead of the file
  gzip            gzip-encode the body when the request accepts gzip
  contentEncoding a Content-Encoding header sent with the body as it is
                  (an encoding nobody asked for, such as "br")
  declaredLength  Content-Length sent instead of the true one
  noLength        send no Content-Length; the connection closes after the body
  chunked         chunked transfer encoding
  truncate        bytes cut from the end of the body (the length still
                  declares the whole body)
  append          bytes sent after the body (not declared)
  corrupt         offset of one byte that is flipped
  corruptRange    the same, in 206 answers only
  stallAt         stop sending after this many body bytes (0: right after
                  the headers) until the server stops
  dripBytes, dripMs  a line of dripBytes every dripMs (a fraction of a
                  millisecond counts): every byte of the answer, its
                  headers included, reaches the client only once the line
                  has carried it at that rate, piece by piece (pieces of
                  dripBytes); time the client spends not reading is its
                  own, never credited to the line
  timeline        the body goes out in 16 KiB writes, and each write that
                  completed is appended to DIR/sent.log as one JSON line
                  {"path", "t" (the server's monotonic seconds), "bytes"}:
                  what crossed to the client when, counted at the server
                  (its send buffer kept small, so that a write is done
                  about when the client has taken it)
  sharedLine      the drips of every answer share one line: answers sent
                  side by side each get their share of the rate, as on a
                  host's one line, not a line each
  endless         the body never ends
  delayMs         wait this long before the headers (a round trip: the
                  line carries nothing of this answer before it)
  dropAt          close the connection after this many body bytes
  etag            the entity tag sent (default: one derived from the
                  content); "" sends none
  ignoreRange     answer a Range request with the whole body (200)
  rangeShift      a 206 answer starts this many bytes away from the
                  offset asked for (and says so in its Content-Range)
  ignoreIfRange   answer a range whatever tag the If-Range names (as a
                  careless cache does)
  severalRanges   how a request of several ranges is answered: "whole"
                  (200, as a host with a limit on ranges does), "first"
                  (206 of the first range alone), "reversed" (the parts in
                  the opposite order); by default one part per range
  times           the rule holds for this many requests of its path
                  (counted from when the rules last changed), then the
                  file is served plainly: a fault that passes

Files are served with an ETag, and a "Range: bytes=N-" request gets a 206
answer from byte N on ("bytes=N-M": up to byte M), unless an If-Range names
another tag (then 200). Several ranges in one request ("bytes=A-B,C-D", as
zsync asks) get one multipart/byteranges answer. Each logged request carries
"bodyBytes", the length of the body it was answered with, and "fileBytes",
the bytes of the file in it (a multipart answer's parts without their
framing).

A request whose target is an absolute URL (or a CONNECT) is a proxy request:
it is logged with "proxied": true and answered from the same tree (CONNECT
is refused with 403), so one server can stand in for a proxy too. With the
script member "proxyAuth" ("user:password"), a proxy request without those
Basic credentials gets 407.
"""

import argparse
import base64
import gzip
import hashlib
import http.server
import json
import mmap
import os
import socket
import socketserver
import subprocess
import sys
import threading
import time
import urllib.parse

CONTROL_PREFIX = "/_control/"


class RangeView:
    """The bytes of one range of a file, with the file's size."""

    def __init__(self, data, start, end):
        self.data, self.start, self.end, self.whole = data, start, end, len(data)

    def __len__(self):
        return self.end - self.start + 1

    def view(self):
        return memoryview(self.data)[self.start:self.end + 1]


class Line:
    """A line of a fixed rate that carries pieces one after another.

    A piece becomes ready at a moment of the answer's own schedule and is
    handed over when the line has carried it: it starts once both it is
    ready and the line is free. The schedule, not the clock after a sleep,
    decides, so a sleep that wakes late costs the client nothing; a write
    the client holds up (it stopped reading) moves the answer's schedule on
    by that long.
    """

    def __init__(self, bytes_per_second, shared=None):
        self.rate = bytes_per_second
        self.shared = shared  # the State whose one line every answer uses, or None

    def carry(self, ready, size, stopping):
        """Waits until a piece of `size` bytes ready at `ready` has crossed; returns when."""
        duration = size / self.rate
        if self.shared is not None:
            with self.shared.lock:
                done = max(self.shared.line_free, ready) + duration
                self.shared.line_free = done
        else:
            done = ready + duration
        wait = done - time.monotonic()
        if wait > 0:
            stopping.wait(wait)
        return done


class State:
    """Root, rules and the request log; shared by the handler threads."""

    def __init__(self, root=None, control_dir=None):
        self.lock = threading.Lock()
        self.root = root
        self.rules = {}
        self.proxy_auth = None
        self.log = []
        self.pieces = []  # the writes of bodies under a timeline rule
        self.uses = {}  # requests each rule with "times" has answered
        self.script = None
        self.control_dir = control_dir
        self.stopping = threading.Event()
        self.line_free = 0.0  # when the shared line can send its next piece

    def current(self):
        """(root, rules) as they stand, reloading the script file if any."""
        if self.control_dir:
            path = os.path.join(self.control_dir, "script.json")
            try:
                with open(path, "rb") as f:
                    raw = f.read()
                script = json.loads(raw.decode("utf-8"))
                with self.lock:
                    if raw != self.script:
                        self.script = raw
                        self.uses = {}
                    if script.get("root"):
                        self.root = script["root"]
                    self.rules = script.get("rules") or {}
                    self.proxy_auth = script.get("proxyAuth") or None
            except FileNotFoundError:
                pass
        with self.lock:
            return self.root, dict(self.rules), self.proxy_auth

    def sent(self, path, nbytes):
        piece = {"path": path, "t": time.monotonic(), "bytes": nbytes}
        with self.lock:
            self.pieces.append(piece)
            if self.control_dir:
                with open(os.path.join(self.control_dir, "sent.log"), "a", encoding="utf-8") as f:
                    f.write(json.dumps(piece) + "\n")

    def record(self, entry):
        with self.lock:
            self.log.append(entry)
            if self.control_dir:
                with open(os.path.join(self.control_dir, "requests.log"), "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ReleaseServer/1"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    def proxy_refused(self, proxy_auth, target, path):
        """Sends 407 when the proxy wants credentials this request lacks."""
        if not proxy_auth:
            return False
        expected = "Basic " + base64.b64encode(proxy_auth.encode("utf-8")).decode("ascii")
        if self.headers.get("Proxy-Authorization", "") == expected:
            return False
        self.server.state.record(self.entry(target, True, 407, path))
        self.send_response(407)
        self.send_header("Proxy-Authenticate", 'Basic realm="test proxy"')
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        return True

    def do_CONNECT(self):
        if self.proxy_refused(self.server.state.current()[2], self.path, self.path):
            return
        self.server.state.record(self.entry(self.path, True, 403))
        self.send_response(403)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def do_GET(self):
        # The request has arrived: the round trip and the line count from here.
        self.arrived = time.monotonic()
        target = self.path
        proxied = "://" in target.split("?", 1)[0]
        path = urllib.parse.urlsplit(target).path if proxied else target.split("?", 1)[0]
        if not proxied and path.startswith(CONTROL_PREFIX):
            return self.control(path[len(CONTROL_PREFIX):])
        root, rules, proxy_auth = self.server.state.current()
        if proxied and self.proxy_refused(proxy_auth, target, path):
            return
        rule = self.spend(rules.get(path) or rules.get("*") or {}, path)
        data = self.content(root, path, rule)
        status = rule.get("status", 200 if data is not None else 404)
        data = data if data is not None else b""
        etag = rule.get("etag")
        if etag is None and status == 200:
            # Cheap on large files: their head and their length.
            etag = '"%s-%x"' % (hashlib.sha256(data[:65536]).hexdigest()[:16], len(data))
        multi = self.multipart(status, data, rule)
        if multi is not None:
            body, content_type, file_bytes = multi
            entry = self.entry(target, proxied, 206, path)
            entry["bodyBytes"] = len(body)
            entry["fileBytes"] = file_bytes
            self.server.state.record(entry)
            return self.respond(206, body, rule, etag, None, content_type)
        span = self.range_span(status, len(data), etag, rule)
        start = None
        if span is not None:
            status = 206
            start, end = span
            data = RangeView(data, start, end)
        entry = self.entry(target, proxied, status, path)
        entry["bodyBytes"] = entry["fileBytes"] = len(data)
        self.server.state.record(entry)
        self.respond(status, data, rule, etag, start)

    def spend(self, rule, path):
        """The rule, or none once it has held for its "times" requests."""
        times = rule.get("times")
        if not times:
            return rule
        state = self.server.state
        with state.lock:
            used = state.uses.get(path, 0)
            state.uses[path] = used + 1
        return rule if used < times else {}

    def multipart(self, status, data, rule):
        """The body and content type of an answer to several ranges, or None."""
        asked = self.headers.get("Range", "")
        if status != 200 or rule.get("ignoreRange") or not asked.startswith("bytes="):
            return None
        ranges = asked[len("bytes="):].split(",")
        if len(ranges) < 2 or rule.get("severalRanges") in ("whole", "first"):
            return None
        if rule.get("severalRanges") == "reversed":
            ranges.reverse()
        boundary = "tarro-byteranges"
        parts = []
        file_bytes = 0
        # Every delimiter, the first included, starts on a line of its own
        # (CRLF "--" boundary), as Apache and nginx send it: clients such as
        # zsync read a line break before each boundary and take a body that
        # opens with the boundary itself for a broken answer.
        for one in ranges:
            first, _, last = one.strip().partition("-")
            if not first.isdigit() or not last.isdigit() or int(last) < int(first):
                return None
            first, last = int(first), min(int(last), len(data) - 1)
            piece = bytes(data[first:last + 1])
            file_bytes += len(piece)
            if not parts and 0 <= rule.get("corruptRange", -1) < len(piece):
                # The damage of "corruptRange" lands in the first part's data.
                i = rule["corruptRange"]
                piece = piece[:i] + bytes([piece[i] ^ 0xFF]) + piece[i + 1:]
            parts.append(("\r\n--%s\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Range: bytes %d-%d/%d\r\n\r\n" % (boundary, first, last, len(data))
                          ).encode() + piece)
        body = b"".join(parts) + ("\r\n--%s--\r\n" % boundary).encode()
        return body, "multipart/byteranges; boundary=" + boundary, file_bytes

    def range_span(self, status, size, etag, rule):
        """The first and last byte of a 206 answer, or None for a whole answer."""
        asked = self.headers.get("Range", "")
        if status != 200 or rule.get("ignoreRange") or not asked.startswith("bytes="):
            return None
        asked = asked[len("bytes="):]
        if rule.get("severalRanges") == "first":
            asked = asked.split(",")[0]
        first, _, last = asked.partition("-")
        if not first.isdigit() or (last and not last.isdigit()) or int(first) >= size:
            return None
        if last and int(last) < int(first):
            return None
        if_range = self.headers.get("If-Range")
        if if_range is not None and if_range != etag and not rule.get("ignoreIfRange"):
            return None
        start = max(0, min(size - 1, int(first) + rule.get("rangeShift", 0)))
        end = min(size - 1, int(last)) if last else size - 1
        return start, max(start, end)

    def entry(self, target, proxied, status, path=None):
        return {
            "method": self.command,
            "path": path if path is not None else target,
            "target": target,
            "proxied": proxied,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "status": status,
            "clientPort": self.client_address[1],
        }

    def content(self, root, path, rule):
        if "body" in rule:
            return rule["body"].encode("utf-8")
        if not root:
            return None
        parts = [p for p in urllib.parse.unquote(path).split("/") if p]
        if any(p in (".", "..") or "\\" in p for p in parts):
            return None
        full = os.path.join(root, *parts)
        if not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            if os.fstat(f.fileno()).st_size == 0:
                return b""
            # Mapped, not read: release files can be large.
            return mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)

    def respond(self, status, data, rule, etag=None, start=None, content_type=None):
        plain = not any(k in rule for k in (
            "declaredLength", "noLength", "truncate", "append", "corrupt", "corruptRange", "stallAt",
            "endless", "location", "dropAt")) and status < 300
        whole = data.whole if isinstance(data, RangeView) else len(data)
        end = whole - 1
        if isinstance(data, RangeView):
            end = data.end
            data = data.view()
        state = self.server.state
        ready = getattr(self, "arrived", time.monotonic()) + rule.get("delayMs", 0) / 1000
        if rule.get("delayMs"):
            wait = ready - time.monotonic()
            if wait > 0:
                state.stopping.wait(wait)
        line = None
        if rule.get("dripBytes") and rule.get("dripMs"):
            line = Line(rule["dripBytes"] * 1000 / rule["dripMs"],
                        state if rule.get("sharedLine") else None)
        encoded = rule.get("gzip") and "gzip" in self.headers.get("Accept-Encoding", "")
        if start is not None and "corruptRange" in rule:
            rule = dict(rule, corrupt=rule["corruptRange"])
        if encoded or any(k in rule for k in ("truncate", "append", "corrupt")):
            data = bytes(data)
        if encoded:
            # The fastest level: the answer must not wait on the compression.
            data = gzip.compress(data, compresslevel=1)
        declared = rule.get("declaredLength", len(data))
        if rule.get("truncate"):
            data = data[:max(0, len(data) - rule["truncate"])]
        if rule.get("append"):
            data = data + b"x" * rule["append"]
        if "corrupt" in rule and 0 <= rule["corrupt"] < len(data):
            i = rule["corrupt"]
            data = data[:i] + bytes([data[i] ^ 0xFF]) + data[i + 1:]

        self.send_response(status)
        if etag:
            self.send_header("ETag", etag)
        if start is not None:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, whole))
        if rule.get("location"):
            self.send_header("Location", rule["location"])
        if content_type:
            self.send_header("Content-Type", content_type)
        if encoded:
            self.send_header("Content-Encoding", "gzip")
        elif rule.get("contentEncoding"):
            self.send_header("Content-Encoding", rule["contentEncoding"])
        chunked = bool(rule.get("chunked"))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif not rule.get("noLength") and not (rule.get("endless") and "declaredLength" not in rule):
            self.send_header("Content-Length", str(declared))
        if not plain or rule.get("noLength"):
            self.send_header("Connection", "close")
            self.close_connection = True
        if line:
            # The status line and headers as they will go out, with the
            # blank line that ends them.
            header_bytes = sum(len(b) for b in getattr(self, "_headers_buffer", [])) + 2
            ready = line.carry(ready, header_bytes, state.stopping)
        self.end_headers()
        try:
            self.send_body(data, rule, chunked, line, ready)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def send_body(self, data, rule, chunked, line=None, ready=0.0):
        piece = rule.get("dripBytes") or (16 * 1024 if rule.get("timeline") else 256 * 1024)
        timeline = rule.get("timeline")
        path = urllib.parse.urlsplit(self.path).path
        if timeline:
            # A write is done once the kernel holds it. With the buffer the
            # kernel grows for a fast reader (megabytes on loopback), that is
            # long before the client has the bytes; a small one keeps the
            # log close to what the client took when.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16 * 1024)
        stall_at = rule.get("stallAt")
        drop_at = rule.get("dropAt")
        stopping = self.server.state.stopping
        sent = 0
        filler = bytes(range(256)) * 1024

        def write(b):
            nonlocal ready
            if chunked:
                b = b"%x\r\n" % len(b) + b + b"\r\n"
            if line:
                ready = line.carry(ready, len(b), stopping)
            started = time.monotonic()
            self.wfile.write(b)
            self.wfile.flush()
            ready += time.monotonic() - started
            if timeline:
                self.server.state.sent(path, len(b))

        while not stopping.is_set():
            if rule.get("endless"):
                chunk = filler[:piece]
            else:
                chunk = data[sent:sent + piece]
            if stall_at is not None:
                chunk = chunk[:max(0, stall_at - sent)]
            if drop_at is not None:
                chunk = chunk[:max(0, drop_at - sent)]
            if chunk:
                write(chunk)
                sent += len(chunk)
            if drop_at is not None and sent >= drop_at:
                # A line that goes dead mid-body: the connection just ends.
                self.close_connection = True
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if stall_at is not None and sent >= stall_at:
                self.wfile.flush()
                stopping.wait(600)
                return
            if not rule.get("endless") and sent >= len(data):
                break
        if chunked:
            end = b"0\r\n\r\n"
            if line:
                ready = line.carry(ready, len(end), stopping)
            self.wfile.write(end)
        self.wfile.flush()

    def control(self, name):
        if name == "lifeline":
            # The test program holds this connection open for as long as it
            # lives; its end, however it comes, ends the server.
            self.server.lifeline.set()
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
            self.wfile.flush()
            try:
                while self.rfile.read(1):
                    pass
            except OSError:
                pass
            self.server.state.stopping.set()
            os._exit(0)
        body = b""
        status = 200
        if name == "log":
            with self.server.state.lock:
                body = json.dumps(self.server.state.log).encode("utf-8")
        else:
            status = 404
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, state, tls_dir=None, lifeline=None, port=0):
        super().__init__(("127.0.0.1", port), Handler)
        self.state = state
        self.lifeline = lifeline or threading.Event()
        if tls_dir:
            import ssl
            cert, key = self_signed(tls_dir)
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(cert, key)
            self.socket = ctx.wrap_socket(self.socket, server_side=True)

    @property
    def port(self):
        return self.server_address[1]

    def handle_error(self, request, client_address):
        # Clients that hang up early are part of the tests, not a fault.
        if isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def self_signed(folder):
    """A throwaway certificate no system trusts: proves the client checks."""
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class ReleaseServer:
    """In-process server for Python tests."""

    def __init__(self, root=None):
        self.state = State(root)
        self.server = Server(self.state)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.state.stopping.set()
        self.server.shutdown()
        self.server.server_close()

    @property
    def port(self):
        return self.server.port

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def rule(self, path, **members):
        with self.state.lock:
            self.state.rules[path] = members
            self.state.uses.pop(path, None)

    def require_proxy_auth(self, credentials):
        with self.state.lock:
            self.state.proxy_auth = credentials

    def clear_rules(self):
        with self.state.lock:
            self.state.rules = {}
            self.state.uses = {}

    def requests(self, path=None):
        with self.state.lock:
            return [e for e in self.state.log if path is None or e["path"] == path]

    def sent(self):
        """The writes of bodies served under a timeline rule, in order."""
        with self.state.lock:
            return list(self.state.pieces)


def write_atomically(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", help="folder served (a script file may change it)")
    parser.add_argument("--control", help="folder of port, script.json and requests.log")
    parser.add_argument("--tls", action="store_true", help="HTTPS with a self-signed certificate")
    parser.add_argument("--lifeline-timeout", type=float, default=60,
                        help="exit when no lifeline connection arrives in this many seconds")
    parser.add_argument("--port", type=int, default=0,
                        help="plain HTTP port (default: any free one); for a build whose URL is fixed")
    args = parser.parse_args()

    state = State(args.root, args.control)
    server = Server(state, port=args.port)
    if args.tls:
        # The control requests (the lifeline) stay on the plain port.
        secure = Server(state, args.control or ".", server.lifeline)
        threading.Thread(target=secure.serve_forever, daemon=True).start()
    if args.control:
        if args.tls:
            write_atomically(os.path.join(args.control, "tls-port"), "%d\n" % secure.port)
        write_atomically(os.path.join(args.control, "port"), "%d\n" % server.port)

        def watchdog():
            if not server.lifeline.wait(args.lifeline_timeout):
                os._exit(3)
        threading.Thread(target=watchdog, daemon=True).start()
    if not args.control:
        print(secure.port if args.tls else server.port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
