"""A throwaway web server for the link check tests and benchmark.

Listens on loopback only, on the addresses 127.0.0.1 .. 127.0.0.N (--hosts N),
each address being one "host" to the checker. Every address gets the same
HTTP port and, with --tls-dir, the same HTTPS port and a second HTTPS port
whose certificate names only "other.example" (a certificate for another
name). A control port on 127.0.0.1 serves the request log and statistics.

Once it accepts connections it prints one line on standard output:

    HTTP_PORT HTTPS_PORT WRONG_NAME_PORT CONTROL_PORT

(0 for the HTTPS ports without --tls-dir).

With --tls-dir DIR it first makes, with the openssl command, a test-only CA
(DIR/ca.pem, the file a client trusts), a server certificate with IP names
for every host, and the certificate for another name.

What each path answers, the same on every host and port (the first path
segment decides; anything after it only makes the address distinct, as in
/ok/17):

    /ok                200
    /moved             301 to /moved-2 (absolute Location), which is a 301
                       to /ok (relative Location)
    /moved-2           301 to /ok
    /permanent         308 to /ok
    /moved-then-found  301 to /found
    /found             302 to /ok
    /see-other         303 to /ok
    /temporary         307 to /ok
    /found-then-moved  302 to /moved-2
    /redirects/N       N redirects (302) one after the other, then 200
    /redirect-to?T     302 to T, the query percent-decoded: any address,
                       on another host or not a web one
    /not-found         404          /gone         410
    /unauthorized      401          /forbidden    403
    /server-error      500          /unavailable  503
    /too-many          429 with Retry-After: 1, always
    /too-many-once     429 with Retry-After: 1 the first time its exact path
                       is asked for, 200 after that
    /unavailable-once  the same with 503
    /too-many-long     429 with Retry-After: 3600
    /challenge         403 with cf-mitigated: challenge
    /challenge-ok      200 with cf-mitigated: challenge
    /never             reads the request and never answers
    /head-refused      405 to HEAD, 200 to GET
    /head-refused-large  405 to HEAD, 200 to GET with a 1 MB body
    /head-missing      404 to HEAD, 200 to GET
    /slow/MS           200 after MS milliseconds

Requests that send a Range header get the whole body with 200, as servers
that ignore Range do. --delay-ms delays every answer; --linkchecker-header
adds "LinkChecker: 1" to every answer.

The control port (127.0.0.1:CONTROL_PORT, not counted or logged) answers
    GET /log    {"now": T, "requests": [...], "max_in_flight": {host: n},
                 "max_total": n, "in_flight_total": n}
    GET /reset  clears the log, the maxima and the per-path state
Each request of the log is {"host", "port", "scheme", "method", "path",
"start", "end", "status", "range", "user_agent"}; times are time.time()
seconds, "end" is null while the request is in flight and "range" null
without a Range header.

A request counts as in flight from the moment its request line and headers
are read until just before its answer is written, so the counts here never
exceed what the client itself has outstanding.
"""
import argparse
import http.server
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

MAX_NEVER_SECONDS = 120


class State:
    """The log, the in-flight counts and their maxima, and per-path memory."""

    def __init__(self):
        self.lock = threading.Lock()
        self._clear()

    def _clear(self):
        self.requests = []
        self.in_flight = {}
        self.max_in_flight = {}
        self.in_flight_total = 0
        self.max_total = 0
        self.seen_paths = set()
        self.open_entries = set()  # ids of the logged requests still in flight

    def reset(self):
        with self.lock:
            self._clear()

    def begin(self, entry):
        with self.lock:
            self.requests.append(entry)
            self.open_entries.add(id(entry))
            host = entry["host"]
            self.in_flight[host] = self.in_flight.get(host, 0) + 1
            self.max_in_flight[host] = max(self.max_in_flight.get(host, 0), self.in_flight[host])
            self.in_flight_total += 1
            self.max_total = max(self.max_total, self.in_flight_total)

    def end(self, entry, status):
        with self.lock:
            if entry["end"] is not None:
                return
            entry["end"] = time.time()
            entry["status"] = status
            # A request from before a reset is no longer counted.
            if id(entry) in self.open_entries:
                self.open_entries.discard(id(entry))
                self.in_flight[entry["host"]] -= 1
                self.in_flight_total -= 1

    def first_time(self, key):
        with self.lock:
            if key in self.seen_paths:
                return False
            self.seen_paths.add(key)
            return True

    def snapshot(self):
        with self.lock:
            return {
                "now": time.time(),
                "requests": [dict(entry) for entry in self.requests],
                "max_in_flight": dict(self.max_in_flight),
                "max_total": self.max_total,
                "in_flight_total": self.in_flight_total,
            }


STATE = State()
OPTIONS = argparse.Namespace(delay_ms=0, linkchecker_header=False)

REDIRECTS = {
    # path: (code, target); a target starting with "//" is made absolute.
    "moved": (301, "//moved-2"),
    "moved-2": (301, "/ok"),
    "permanent": (308, "/ok"),
    "moved-then-found": (301, "/found"),
    "found": (302, "/ok"),
    "see-other": (303, "/ok"),
    "temporary": (307, "/ok"),
    "found-then-moved": (302, "/moved-2"),
}
PLAIN = {
    "ok": 200,
    "not-found": 404,
    "gone": 410,
    "unauthorized": 401,
    "forbidden": 403,
    "server-error": 500,
    "unavailable": 503,
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "SylvadexTestServer/1"

    def setup(self):
        context = getattr(self.server, "tls_context", None)
        if context is not None:
            self.request.settimeout(10)
            # The handshake runs here, in the connection's own thread; a
            # client that refuses the certificate ends only this connection.
            self.request = context.wrap_socket(self.request, server_side=True)
            self.request.settimeout(None)
        super().setup()

    def handle(self):
        try:
            super().handle()
        except (OSError, ssl.SSLError):
            pass

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_GET(self):
        self.answer(send_body=True)

    def answer(self, send_body):
        host, port = self.connection.getsockname()[:2]
        entry = {
            "host": host,
            "port": port,
            "scheme": self.server.scheme,
            "method": self.command,
            "path": self.path,
            "start": time.time(),
            "end": None,
            "status": None,
            "range": self.headers.get("Range"),
            "user_agent": self.headers.get("User-Agent"),
        }
        STATE.begin(entry)
        status = 0
        try:
            status, headers, body = self.route(entry)
            if OPTIONS.delay_ms:
                time.sleep(OPTIONS.delay_ms / 1000)
            STATE.end(entry, status)
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            if OPTIONS.linkchecker_header:
                self.send_header("LinkChecker", "1")
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if send_body:
                self.wfile.write(body)
            self.wfile.flush()
        finally:
            STATE.end(entry, status)

    def base(self):
        host, port = self.connection.getsockname()[:2]
        return f"{self.server.scheme}://{host}:{port}"

    def route(self, entry):
        path = urllib.parse.urlsplit(self.path).path
        parts = [part for part in path.split("/") if part]
        name = parts[0] if parts else ""
        body = b"ok\n"
        if name in PLAIN:
            return PLAIN[name], [], body
        if name in REDIRECTS:
            code, target = REDIRECTS[name]
            if target.startswith("//"):
                target = self.base() + target[1:]
            return code, [("Location", target)], b""
        if name == "redirect-to":
            target = urllib.parse.unquote(urllib.parse.urlsplit(self.path).query)
            return 302, [("Location", target)], b""
        if name == "redirects":
            left = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
            if left > 0:
                return 302, [("Location", f"/redirects/{left - 1}")], b""
            return 200, [], body
        if name == "too-many":
            return 429, [("Retry-After", "1")], b""
        if name == "too-many-long":
            return 429, [("Retry-After", "3600")], b""
        if name in ("too-many-once", "unavailable-once"):
            key = (entry["scheme"], entry["host"], entry["port"], self.path)
            if STATE.first_time(key):
                return (429 if name == "too-many-once" else 503), [("Retry-After", "1")], b""
            return 200, [], body
        if name == "challenge":
            return 403, [("cf-mitigated", "challenge")], b"Just a moment...\n"
        if name == "challenge-ok":
            return 200, [("cf-mitigated", "challenge")], b"Just a moment...\n"
        if name == "head-refused":
            if self.command == "HEAD":
                return 405, [("Allow", "GET")], b""
            return 200, [], body
        if name == "head-refused-large":
            if self.command == "HEAD":
                return 405, [("Allow", "GET")], b""
            return 200, [], b"x" * (1 << 20)
        if name == "head-missing":
            return (404 if self.command == "HEAD" else 200), [], body
        if name == "slow":
            milliseconds = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
            time.sleep(milliseconds / 1000)
            return 200, [], body
        if name == "never":
            self.wait_for_hang_up()
            return 200, [], body
        return 404, [], b"no such test path\n"

    def wait_for_hang_up(self):
        """Holds the request until the client closes the connection."""
        deadline = time.time() + MAX_NEVER_SECONDS
        while time.time() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable:
                try:
                    if not self.connection.recv(1):
                        break
                except (OSError, ssl.SSLError):
                    break
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256
    allow_reuse_address = False

    def __init__(self, address, scheme, tls_context=None):
        self.scheme = scheme
        self.tls_context = tls_context
        super().__init__(address, Handler)

    def handle_error(self, request, client_address):
        pass


class ControlHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002
        pass

    def do_GET(self):
        if self.path == "/log":
            body = json.dumps(STATE.snapshot()).encode()
        elif self.path == "/reset":
            STATE.reset()
            body = b"{}"
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_certificates(folder, hosts):
    """A CA, a certificate it issues for every host address, and one it issues
    for "other.example" only; returns the (cert, key) pairs."""
    os.makedirs(folder, exist_ok=True)
    path = lambda name: os.path.join(folder, name)  # noqa: E731
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2",
            "-subj", "/CN=Sylvadex test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    pairs = {}
    names = {
        "server": ",".join([f"IP:{h}" for h in hosts] + ["DNS:localhost"]),
        "other": "DNS:other.example",
    }
    for stem, alt_names in names.items():
        with open(path(stem + ".ext"), "w", encoding="ascii") as ext:
            ext.write(f"subjectAltName={alt_names}\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
        openssl("req", "-new", *ec, "-keyout", path(stem + ".key"), "-out", path(stem + ".csr"),
                "-subj", f"/CN={'other.example' if stem == 'other' else hosts[0]}")
        openssl("x509", "-req", "-in", path(stem + ".csr"), "-CA", path("ca.pem"), "-CAkey",
                path("ca.key"), "-CAcreateserial", "-out", path(stem + ".pem"), "-days", "2",
                "-extfile", path(stem + ".ext"))
        pairs[stem] = (path(stem + ".pem"), path(stem + ".key"))
    return pairs


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def serve_on_every_host(hosts, scheme, context=None):
    """One server per host address, all on the same port; returns the port."""
    for _ in range(50):
        servers = []
        try:
            first = Server((hosts[0], 0), scheme, context)
            servers.append(first)
            port = first.server_address[1]
            for host in hosts[1:]:
                servers.append(Server((host, port), scheme, context))
        except OSError:
            for server in servers:
                server.server_close()
            continue
        for server in servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()
        return port
    raise SystemExit(f"no port free on every one of {hosts[0]} .. {hosts[-1]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hosts", type=int, default=4,
                        help="serve on 127.0.0.1 .. 127.0.0.N (at most 254)")
    parser.add_argument("--tls-dir", help="make the test CA and certificates here and serve HTTPS")
    parser.add_argument("--delay-ms", type=int, default=0, help="delay every answer this long")
    parser.add_argument("--linkchecker-header", action="store_true",
                        help='send "LinkChecker: 1" with every answer')
    args = parser.parse_args()
    if not 1 <= args.hosts <= 254:
        parser.error("--hosts must be from 1 to 254")
    OPTIONS.delay_ms = args.delay_ms
    OPTIONS.linkchecker_header = args.linkchecker_header

    hosts = [f"127.0.0.{i}" for i in range(1, args.hosts + 1)]
    http_port = serve_on_every_host(hosts, "http")
    https_port = wrong_name_port = 0
    if args.tls_dir:
        pairs = make_certificates(args.tls_dir, hosts)
        https_port = serve_on_every_host(hosts, "https", tls_context(*pairs["server"]))
        wrong_name_port = serve_on_every_host(hosts, "https", tls_context(*pairs["other"]))
    control = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ControlHandler)
    control.daemon_threads = True
    control_port = control.server_address[1]
    print(http_port, https_port, wrong_name_port, control_port, flush=True)
    try:
        control.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
