#!/usr/bin/env python3
"""An HTTP(S) server that misbehaves on request, for download tests.

    fault-server.py start STATE_DIR PORT [--root DIR] [--tls CERT KEY]
    fault-server.py stop STATE_DIR
    fault-server.py serve PORT [--root DIR] [--tls CERT KEY]     (foreground)

A request path is a chain of faults followed by the body's source:
    /close/N/...      announce the whole length, send N bytes, close the connection
    /stall/N/...      send the headers and N bytes, then send nothing more
    /status/CODE/...  answer CODE with the body
    /length/L/...     announce L as Content-Length, whatever the body's size
    /nolength/...     announce no size; the end of the body is the connection's close
    /slow/MS/...      send the body in 8 pieces, MS milliseconds apart
    /drip/MS/...      send the body one byte every MS milliseconds
    /excess/N/...     announce the body's length and send N bytes more after it
    /chunked/...      send the body with chunked transfer encoding
    /retryafter/S/... add the header Retry-After: S
    /idleclose/MS/... after the answer, the connection closes once idle for MS milliseconds
    /dropnext/...     the next request on this connection is read and left unanswered: the
                      connection closes, as a server's idle time-out that strikes while the
                      request is on its way
    /resetnext/...    as /dropnext/, with a reset instead of an orderly close
    /every/K/...      the faults after it strike only every Kth request (the Kth, 2Kth...);
                      requests are counted apart for each chain and each first folder of
                      the body's path, so tests in folders of their own keep their counts
    /first/K/...      the faults after it strike only the first K requests (counted as for
                      /every/)
    /tag/NAME/...     nothing; it sets a chain apart from another (its /every/ count)
    /perfile/...      /every/ and /first/ count each file of the body's path apart
    /headers          the body is the request's headers
    PUT (any path)    the body is read and dropped; the answer is 200 (or /status/) with its
                      MD5 as the ETag, or 400 when it is not the body that
                      x-amz-content-sha256 signed
    /bytes/SIZE       the body is SIZE bytes of a fixed pattern (see pattern())
    /forever          a body that never ends: 16 bytes every 100 ms (until the client leaves)
    /versions/N/PAGE  an S3 ListVersionsResult of N versions, PAGE per answer, following the
                      query's key-marker (keys in versions_of())
    /endless/K        an S3 ListVersionsResult that is always truncated: one version a page,
                      next-page markers m0, m1, ... m(K-1), m0 ... (K = 0: never repeating)
    /endlessempty     as /endless/0 with no version on any page
    /endlessfull      as /endless/0 with 1000 versions on every page
                      (both also follow a ListObjects "marker": the page after key kN)
    /huge/SIZE/...    SIZE bytes streamed, never held whole (the rest of the path is ignored,
                      so it serves any object key); with /status/ it is an error body
    anything else     the file of that path under --root
Files and /bytes/ answers carry an ETag (MD5 of the body) and a Last-Modified, and honour a
"Range: bytes=A-" or "bytes=A-B" request (206) unless an If-Range names another ETag or date.
The same faults may be given as a query instead: /bytes/100?close=10, ?stall=, ?status=,
?length=, ?nolength=1, ?slow=.
A virtual-host S3 request (Host: LABEL.s3-REGION.localhost:PORT) has its bucket label put in
front of the path with each "-" read as "/": bucket "status-503-versions-10-5" answers 503
with a listing. It listens on 127.0.0.1 only. Standard library only.
"""
import email.utils
import functools
import hashlib
import os
import re
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STALL_LIMIT_SECONDS = 300
SLOW_PIECES = 8
FAULT_WORDS = ("close", "stall", "status", "length", "slow", "drip", "excess", "retryafter",
               "every", "first", "tag", "idleclose")
FLAG_WORDS = ("nolength", "chunked", "perfile", "dropnext", "resetnext")
FIXED_DATE = "Tue, 15 Dec 2026 10:00:00 GMT"
FOREVER = object()


class Huge:
    """A body of this many bytes, written piece by piece."""

    def __init__(self, size):
        self.size = size

VIRTUAL_HOST = re.compile(r"^([a-z0-9-]+)\.s3[-.]")

counts = {}
counts_lock = threading.Lock()


def pattern(size):
    """Byte i of a /bytes/ body is i % 251, so a misplaced chunk shows."""
    block = bytes(i % 251 for i in range(251))
    return (block * (size // 251 + 1))[:size]


@functools.lru_cache(maxsize=8)
def versions_of(count):
    """Key i of a /versions/ listing: 100 folders of 500 files, each key stored once."""
    keys = ["%03d/arquivo%05d.exe" % (i // 500, i) for i in range(count)]
    return keys, {key: i for i, key in enumerate(keys)}


def versions_page(bucket, count, page, key_marker):
    keys, index = versions_of(count)
    start = index.get(key_marker, len(keys) - 1) + 1 if key_marker else 0
    chosen = keys[start:start + page]
    truncated = start + page < len(keys)
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n'
           '<ListVersionsResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">'
           "<Name>%s</Name><Prefix></Prefix><KeyMarker>%s</KeyMarker><VersionIdMarker>"
           "</VersionIdMarker><MaxKeys>%d</MaxKeys><IsTruncated>%s</IsTruncated>"
           % (bucket, key_marker, page, "true" if truncated else "false")]
    if truncated:
        out.append("<NextKeyMarker>%s</NextKeyMarker><NextVersionIdMarker>v%s"
                   "</NextVersionIdMarker>" % (chosen[-1], chosen[-1][-9:-4]))
    for key in chosen:
        out.append("<Version><Key>%s</Key><VersionId>v%s</VersionId><IsLatest>true</IsLatest>"
                   "<LastModified>2026-12-15T10:00:00.000Z</LastModified>"
                   '<ETag>"9dd4e461268c8034f5c8564e155c67a6"</ETag><Size>1</Size>'
                   "<StorageClass>STANDARD</StorageClass><Owner><ID>teste</ID>"
                   "<DisplayName>teste</DisplayName></Owner></Version>" % (key, key[-9:-4]))
    out.append("</ListVersionsResult>")
    return "".join(out).encode()


def endless_page(bucket, cycle, key_marker, with_entry, marker="", entries=1):
    """One page of a listing whose next-page markers never reach an end."""
    at = int(key_marker[1:]) if key_marker[1:].isdigit() else 0
    listed = re.search(r"k(\d+)$", marker)
    if listed:
        at = int(listed.group(1)) + 1
        at = at % cycle if cycle > 0 else at
    following = (at + 1) % cycle if cycle > 0 else at + 1
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n'
           '<ListVersionsResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">'
           "<Name>%s</Name><Prefix></Prefix><KeyMarker>%s</KeyMarker><MaxKeys>1</MaxKeys>"
           "<IsTruncated>true</IsTruncated><NextKeyMarker>m%d</NextKeyMarker>"
           "<NextVersionIdMarker>v%d</NextVersionIdMarker>" % (bucket, key_marker, following,
                                                                following)]
    for n in range(entries if with_entry else 0):
        version = "v%d" % at if n == 0 else "v%d-%d" % (at, n)
        out.append("<Version><Key>endless/k%d</Key><VersionId>%s</VersionId>"
                   "<IsLatest>true</IsLatest><LastModified>2026-12-15T10:00:00.000Z"
                   '</LastModified><ETag>"e"</ETag><Size>1</Size></Version>' % (at, version))
    out.append("</ListVersionsResult>")
    return "".join(out).encode()


def count_request(chain, parts, per_file):
    """How many requests this chain and first folder (or whole path) have had, this one
    included."""
    key = ("/".join(chain), "/".join(parts) if per_file else (parts[0] if parts else ""))
    with counts_lock:
        counts[key] = counts.get(key, 0) + 1
        return counts[key]


def byte_range(header, size):
    """(start, end) of a single "bytes=A-" or "bytes=A-B" range, or None."""
    match = re.fullmatch(r"bytes=(\d+)-(\d*)", header.strip())
    if not match:
        return None
    start = int(match.group(1))
    end = int(match.group(2)) if match.group(2) else size - 1
    return start, min(end, size - 1)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fault-server"

    def log_message(self, format, *args):  # noqa: A002 - keep the test output quiet
        pass

    def setup(self):
        super().setup()
        # Head and body go in separate writes: without this, each answer on a kept
        # connection waits for the client's delayed acknowledgement, as no real server does.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_GET(self):
        self.handle_request(send_body=True)

    def do_HEAD(self):
        self.handle_request(send_body=False)

    def do_PUT(self):
        self.handle_request(send_body=True, upload=True)

    def handle_request(self, send_body, upload=False):
        fate = getattr(self, "next_fate", None)
        if fate:
            self.end_connection(fate)
            return
        faults = self.answer_upload() if upload else self.answer_request(send_body)
        if "dropnext" in faults or "resetnext" in faults:
            self.next_fate = "reset" if "resetnext" in faults else "drop"
        if "idleclose" in faults and not self.close_connection:
            # The wait for the next request times out and the handler closes the connection.
            self.connection.settimeout(int(faults["idleclose"]) / 1000.0)

    def end_connection(self, fate):
        """Closes the connection with the request unanswered."""
        self.close_connection = True
        if fate == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
            return
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def faults_of_request(self):
        """The faults that strike this request, and the body's source path."""
        url = urllib.parse.urlsplit(self.path)
        self.query = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query).items()}
        faults = {k: v for k, v in self.query.items() if k in FAULT_WORDS + FLAG_WORDS}
        path = url.path
        host = VIRTUAL_HOST.match(self.headers.get("Host", ""))
        if host:
            self.bucket = host.group(1)
            path = "/" + self.bucket.replace("-", "/") + path
        parts = [urllib.parse.unquote(p) for p in path.split("/") if p]
        chain = []
        while parts:
            if parts[0] in FAULT_WORDS and len(parts) > 1:
                faults[parts[0]] = parts[1]
                chain += parts[:2]
                parts = parts[2:]
            elif parts[0] in FLAG_WORDS:
                faults[parts[0]] = "1"
                chain += parts[:1]
                parts = parts[1:]
            else:
                break
        if "every" in faults or "first" in faults:
            number = count_request(chain, parts, "perfile" in faults)
            if "every" in faults and number % int(faults["every"]) != 0:
                faults = {}
            elif "first" in faults and number > int(faults["first"]):
                faults = {}
        return faults, parts

    def answer_upload(self):
        """Takes the body and answers 200 with its MD5 as the ETag; nothing is kept."""
        faults, _ = self.faults_of_request()
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        status = int(faults.get("status", 200))
        # As S3 does: a body other than the one signed is refused.
        signed = self.headers.get("x-amz-content-sha256", "")
        if re.fullmatch("[0-9a-f]{64}", signed) and signed != hashlib.sha256(body).hexdigest():
            status = 400
        self.send_response(status)
        self.send_header("ETag", '"%s"' % hashlib.md5(body).hexdigest())
        self.send_header("Content-Length", "0")
        self.end_headers()
        return faults

    def answer_request(self, send_body):
        """Answers as the path's faults say; returns the faults that struck."""
        faults, parts = self.faults_of_request()

        body = self.body_of(parts)
        if body is None:
            self.answer(404, b"not found\n", send_body)
            return faults
        if body is FOREVER:
            self.send_forever(faults, send_body)
            return faults
        if isinstance(body, Huge):
            self.send_huge(body.size, faults, send_body)
            return faults
        status = int(faults.get("status", 200))
        validators = {}
        if status == 200 and not self.is_listing(parts):
            validators = {"ETag": '"%s"' % hashlib.md5(body).hexdigest(),
                          "Last-Modified": self.last_modified(parts)}
            status, body, content_range = self.ranged(body, validators)
        else:
            content_range = None
        length = int(faults["length"]) if "length" in faults else len(body)
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        for name, value in validators.items():
            self.send_header(name, value)
        if content_range:
            self.send_header("Content-Range", content_range)
        if "retryafter" in faults:
            self.send_header("Retry-After", faults["retryafter"])
        if "chunked" in faults:
            self.send_header("Transfer-Encoding", "chunked")
        elif "nolength" in faults:
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(length))
        if "excess" in faults and send_body:
            self.send_with_head(body + b"X" * int(faults["excess"]))
            return faults
        self.end_headers()
        if not send_body:
            return faults
        if "chunked" in faults:
            self.send_chunks(body[:length], "close" in faults and int(faults["close"]))
        elif "drip" in faults:
            self.send_drops(body[:length], int(faults["drip"]) / 1000.0)
        elif "close" in faults:
            self.send_and_close(body[: int(faults["close"])])
        elif "stall" in faults and int(faults["stall"]) < length:
            # A body shorter than the stall point goes out whole: the client has its answer
            # and may send its next request on this connection, which a stall would swallow.
            self.send_and_stall(body[: int(faults["stall"])])
        elif "slow" in faults:
            self.send_slowly(body[:length], int(faults["slow"]) / 1000.0)
            if length != len(body):
                self.close_connection = True
        else:
            self.wfile.write(body[:length] if length < len(body) else body)
            self.wfile.flush()
            if "nolength" in faults or length != len(body):
                self.close_connection = True
        return faults

    def is_listing(self, parts):
        return bool(parts) and parts[0] in ("versions", "endless", "endlessempty", "endlessfull", "erros")

    def last_modified(self, parts):
        path = self.file_of(parts)
        if path is None:
            return FIXED_DATE
        return email.utils.formatdate(os.path.getmtime(path), usegmt=True)

    def ranged(self, body, validators):
        """The status, body and Content-Range that a Range request gets."""
        wanted = self.headers.get("Range")
        if not wanted:
            return 200, body, None
        condition = self.headers.get("If-Range")
        if condition and condition not in validators.values():
            return 200, body, None
        span = byte_range(wanted, len(body))
        if span is None:
            return 200, body, None
        start, end = span
        if start >= len(body) or start > end:
            return 416, b"", "bytes */%d" % len(body)
        return 206, body[start:end + 1], "bytes %d-%d/%d" % (start, end, len(body))

    def file_of(self, parts):
        root = os.path.realpath(self.server.root)
        path = os.path.realpath(os.path.join(root, *parts))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            return None
        return path

    def body_of(self, parts):
        if parts == ["headers"]:
            return str(self.headers).encode()
        if parts == ["forever"]:
            return FOREVER
        bucket = getattr(self, "bucket", "bucket")
        if len(parts) == 2 and parts[0] == "endless" and parts[1].isdigit():
            return endless_page(bucket, int(parts[1]), self.query.get("key-marker", ""), True,
                                self.query.get("marker", ""))
        if parts == ["endlessfull"]:
            return endless_page(bucket, 0, self.query.get("key-marker", ""), True,
                                self.query.get("marker", ""), 1000)
        if parts == ["endlessempty"]:
            return endless_page(bucket, 0, self.query.get("key-marker", ""), False,
                                self.query.get("marker", ""))
        if len(parts) >= 2 and parts[0] == "huge" and parts[1].isdigit():
            return Huge(int(parts[1]))
        if len(parts) == 2 and parts[0] == "bytes" and parts[1].isdigit():
            return pattern(int(parts[1]))
        if len(parts) == 3 and parts[0] == "versions" and parts[1].isdigit() \
                and parts[2].isdigit() and int(parts[2]) > 0:
            return versions_page(getattr(self, "bucket", "bucket"), int(parts[1]),
                                 int(parts[2]), self.query.get("key-marker", ""))
        path = self.file_of(parts)
        if path is None:
            return None
        with open(path, "rb") as f:
            return f.read()

    def answer(self, status, body, send_body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    def send_and_close(self, data):
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def send_slowly(self, data, pause):
        piece = max(1, -(-len(data) // SLOW_PIECES))
        for at in range(0, max(len(data), 1), piece):
            time.sleep(pause)
            self.wfile.write(data[at:at + piece])
            self.wfile.flush()

    def send_with_head(self, data):
        """The head and the data in one write, so the client reads them at once."""
        self._headers_buffer.append(b"\r\n")
        self.wfile.write(b"".join(self._headers_buffer) + data)
        self._headers_buffer = []
        self.wfile.flush()
        self.close_connection = True

    def send_drops(self, data, pause):
        for at in range(len(data)):
            time.sleep(pause)
            self.wfile.write(data[at:at + 1])
            self.wfile.flush()

    def send_chunks(self, data, close_after):
        """Chunks of up to 4 KiB; with close_after, the connection ends after that many bytes."""
        sent = 0
        for at in range(0, len(data), 4096):
            piece = data[at:at + 4096]
            if close_after is not False and sent + len(piece) > close_after:
                self.send_and_close(b"%x\r\n" % len(piece) + piece[:close_after - sent])
                return
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            sent += len(piece)
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def send_forever(self, faults, send_body):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if "chunked" in faults:
            self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if not send_body:
            return
        piece = pattern(16)
        deadline = time.monotonic() + STALL_LIMIT_SECONDS
        try:
            while time.monotonic() < deadline:
                if "chunked" in faults:
                    self.wfile.write(b"10\r\n" + piece + b"\r\n")
                else:
                    self.wfile.write(piece)
                self.wfile.flush()
                time.sleep(0.1)
        except (OSError, ssl.SSLError):
            pass

    def send_huge(self, size, faults, send_body):
        self.send_response(int(faults.get("status", 200)))
        self.send_header("Content-Type", "application/octet-stream")
        if "nolength" in faults:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        if not send_body:
            return
        piece = pattern(65536)
        try:
            for at in range(0, size, len(piece)):
                self.wfile.write(piece[:min(len(piece), size - at)])
            self.wfile.flush()
        except (OSError, ssl.SSLError):
            self.close_connection = True

    def send_and_stall(self, data):
        self.wfile.write(data)
        self.wfile.flush()
        # Waits until the client gives up and closes its end.
        self.connection.settimeout(1.0)
        deadline = time.monotonic() + STALL_LIMIT_SECONDS
        while time.monotonic() < deadline:
            try:
                if not self.connection.recv(4096):
                    break
            except socket.timeout:
                continue
            except (OSError, ssl.SSLError):
                break
        self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def parse_options(args):
    root, tls = os.getcwd(), None
    i = 0
    while i < len(args):
        if args[i] == "--root":
            root = args[i + 1]
            i += 2
        elif args[i] == "--tls":
            tls = (args[i + 1], args[i + 2])
            i += 3
        else:
            sys.exit("unknown option " + args[i])
    return root, tls


def serve(port, options):
    root, tls = parse_options(options)
    server = Server(("127.0.0.1", port), Handler)
    server.root = root
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*tls)
        # The handshake runs in the request's thread, so a silent client blocks no one else.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server.serve_forever()


def wait_for_port(port, process):
    for _ in range(100):
        if process.poll() is not None:
            sys.exit("fault-server exited at start")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit("fault-server did not listen on port %d" % port)


def running(pid):
    """True while the process runs; a zombie waiting to be reaped has ended."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def stop(state_dir):
    pidfile = os.path.join(state_dir, "fault-server.pid")
    try:
        with open(pidfile) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return
    if running(pid):
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            if not running(pid):
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
    os.remove(pidfile)


def start(state_dir, port, options):
    os.makedirs(state_dir, exist_ok=True)
    stop(state_dir)
    with open(os.path.join(state_dir, "fault-server.log"), "ab") as log:
        process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "serve", str(port)] + options,
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    with open(os.path.join(state_dir, "fault-server.pid"), "w") as f:
        f.write(str(process.pid))
    wait_for_port(port, process)


def main(argv):
    if len(argv) >= 3 and argv[1] == "start":
        start(argv[2], int(argv[3]), argv[4:])
    elif len(argv) == 3 and argv[1] == "stop":
        stop(argv[2])
    elif len(argv) >= 3 and argv[1] == "serve":
        serve(int(argv[2]), argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
