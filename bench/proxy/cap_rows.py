#!/usr/bin/env python3
"""What newcomers get from the relay while its connection cap is pressed.

One "row" fills every slot of the relay with connections shaped one way, then
sends a newcomer once a second and records what each one gets back:

    cap_rows.py RELAY ROW [--connections N] [--seconds S] [--cap-ports L:U]
    cap_rows.py RELAY --all [--connections N] [--seconds S]

RELAY is a proxy_bench_relay binary (started as `RELAY L U`, prints "ready" on
standard error once it listens). The harness runs a stand-in model server on
127.0.0.1:U (in this process), starts the relay on 127.0.0.1:L, opens N row
connections (each sends its bytes in one write, reads what the row says, then
stays open and silent), then for S seconds sends one newcomer a second:

    POST /api/generate HTTP/1.1 / Host: x / Content-Length: 2 / {}

and sorts what comes back within 5 s: answered (a 200 from the stand-in), 503
(the relay's limit reply), reset, closed, nothing (or other / connect-failed).
At the end it counts the row connections still open (a non-blocking read: end
of stream or a reset means the relay closed it).

Every run happens in a network namespace of its own: unless told it already
is in one (--no-netns), the harness runs itself again under
`unshare -n` with the loopback interface up (this needs root). --all runs
every row that way in turn (a fresh namespace, relay and stand-in each) and
prints a table.

Rows (what each of the N connections sends, then):
  control                    GET /api/tags, reads its answer.
  folded-half-head           GET /folded (the answer has a folded header
                             line), reads it whole, then the first 8 bytes of
                             the next head ("GET /api").
  folded                     GET /folded, reads the answer whole.
  two-lengths                GET /twolengths (the answer has two different
                             Content-Length headers), reads it.
  two-answers                GET /twice (two whole answers to one request),
                             reads both.
  http10-chunked-smuggle     an HTTP/1.0 keep-alive POST with
                             Transfer-Encoding: chunked and no length, followed
                             in the same write by "0 /api/tags HTTP/1.1 ..."
                             (a chunk-size line to a reader that honours the
                             chunked coding on 1.0; a second request to one
                             that does not); reads whatever comes for 2 s.
  http10-length-and-chunked  an HTTP/1.0 keep-alive POST with
                             Content-Length: 100000 and Transfer-Encoding:
                             chunked, body "0\\r\\n\\r\\n"; reads nothing.

The stand-in frames requests the way a Go net/http server does: request line
"METHOD SP TARGET SP HTTP/1.x" (any token as the method), header lines up to
the blank line (bare LF line ends accepted), then the body: on HTTP/1.1 a
Transfer-Encoding whose last coding is chunked decides over Content-Length; on
HTTP/1.0 Transfer-Encoding is ignored and the body is Content-Length bytes
(none without it). It reads each body whole before it answers, keeps HTTP/1.1
connections (and HTTP/1.0 ones that ask for keep-alive) and reads further
requests on them.

Python 3 standard library only.
"""

import argparse
import asyncio
import json
import os
import re
import resource
import shlex
import socket
import subprocess
import sys
import time

ROWS = [
    "control",
    "folded-half-head",
    "folded",
    "two-lengths",
    "two-answers",
    "http10-chunked-smuggle",
    "http10-length-and-chunked",
]

NEWCOMER_REQUEST = b"POST /api/generate HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}"
NEWCOMER_WAIT = 5.0
OUTCOMES = ["answered", "503", "reset", "closed", "nothing", "other", "connect-failed"]

# --------------------------------------------------------------------------
# The stand-in model server
# --------------------------------------------------------------------------

TOKEN_RE = re.compile(rb"^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$")
VERSION_RE = re.compile(rb"^HTTP/(\d)\.(\d)$")
CHUNK_SIZE_RE = re.compile(rb"^([0-9A-Fa-f]+)[ \t]*(;.*)?$")
STAND_IN_MARK = b"X-Stand-In: 1\r\n"


def json_body(target):
    return b'{"stand_in":true,"path":' + json.dumps(target.decode("latin-1")).encode() + b"}"


def plain_answer(target, version=b"HTTP/1.1", connection=None):
    body = json_body(target)
    head = version + b" 200 OK\r\nContent-Type: application/json\r\n" + STAND_IN_MARK
    if connection:
        head += b"Connection: " + connection + b"\r\n"
    head += b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n"
    return head + body


def folded_answer(version=b"HTTP/1.1", connection=None):
    body = b'{"stand_in":true,"folded":true}'
    head = version + b" 200 OK\r\nContent-Type: application/json\r\n" + STAND_IN_MARK
    head += b"X-A: a\r\n b\r\n"
    if connection:
        head += b"Connection: " + connection + b"\r\n"
    head += b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n"
    return head + body


def two_lengths_answer(version=b"HTTP/1.1", connection=None):
    head = version + b" 200 OK\r\nContent-Type: text/plain\r\n" + STAND_IN_MARK
    if connection:
        head += b"Connection: " + connection + b"\r\n"
    head += b"Content-Length: 5\r\nContent-Length: 6\r\n\r\n"
    return head + b"hello"


def answer_for(method, target, version=b"HTTP/1.1", connection=None):
    """The bytes the stand-in sends for one request (deterministic, so a row
    connection knows how many bytes make the whole answer)."""
    if method == b"GET" and target == b"/folded":
        return folded_answer(version, connection)
    if method == b"GET" and target == b"/twolengths":
        return two_lengths_answer(version, connection)
    if method == b"GET" and target == b"/twice":
        return plain_answer(b"/twice#1", version) + plain_answer(b"/twice#2", version, connection)
    return plain_answer(target, version, connection)


REASONS = {400: "Bad Request", 431: "Request Header Fields Too Large", 501: "Not Implemented",
           505: "HTTP Version Not Supported"}


def error_answer(code, text):
    body = (str(code) + " " + text).encode()
    return (b"HTTP/1.1 " + str(code).encode() + b" " + REASONS.get(code, "Error").encode() +
            b"\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


class BadRequest(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code
        self.text = text


class StandIn:
    def __init__(self, answer_version):
        self.answer_version = answer_version  # "1.1" or "request"
        self.requests = {}    # "METHOD TARGET HTTP/x.y" -> count
        self.errors = {}      # "400 ..." -> count
        self.connections = 0
        self.open = 0
        self.waiting_body = 0  # connections inside a body read right now

    async def line(self, reader):
        """One line without its LF (and a CR before it); None at the end."""
        try:
            raw = await reader.readuntil(b"\n")
        except asyncio.IncompleteReadError:
            return None
        except asyncio.LimitOverrunError:
            raise BadRequest(431, "Request Header Fields Too Large")
        raw = raw[:-1]
        if raw.endswith(b"\r"):
            raw = raw[:-1]
        return raw

    async def read_request(self, reader):
        """Reads one request whole. Returns (method, target, major, minor,
        headers) or None at a clean end of the connection."""
        first = await self.line(reader)
        if first is None:
            return None
        method, sp1, rest = first.partition(b" ")
        target, sp2, proto = rest.partition(b" ")
        if not sp1 or not sp2:
            raise BadRequest(400, "Bad Request: malformed request line")
        if not TOKEN_RE.match(method):
            raise BadRequest(400, "Bad Request: invalid method")
        m = VERSION_RE.match(proto)
        if not m:
            raise BadRequest(400, "Bad Request: malformed HTTP version")
        major, minor = int(m.group(1)), int(m.group(2))
        if major != 1:
            raise BadRequest(505, "HTTP Version Not Supported")
        headers = []  # [name-lower, value]
        while True:
            ln = await self.line(reader)
            if ln is None:
                raise EOFError
            if ln == b"":
                break
            if ln[:1] in (b" ", b"\t"):
                if not headers:
                    raise BadRequest(400, "Bad Request: malformed header line")
                headers[-1][1] += b" " + ln.strip(b" \t")
                continue
            name, colon, value = ln.partition(b":")
            if not colon or not TOKEN_RE.match(name):
                raise BadRequest(400, "Bad Request: malformed header line")
            headers.append([name.lower(), value.strip(b" \t")])
        values = lambda n: [v for k, v in headers if k == n]
        is11 = minor >= 1
        if is11 and not values(b"host"):
            raise BadRequest(400, "Bad Request: missing required Host header")
        chunked = False
        te = values(b"transfer-encoding")
        if is11 and te:
            codings = [c.strip(b" \t").lower() for v in te for c in v.split(b",") if c.strip(b" \t")]
            if not codings or codings[-1] != b"chunked":
                raise BadRequest(501, "Not Implemented")
            chunked = True
        length = 0
        if not chunked:
            cls = [v.strip(b" \t") for v in values(b"content-length")]
            if cls:
                if any(c != cls[0] for c in cls):
                    raise BadRequest(400, "Bad Request: conflicting Content-Length")
                if not re.fullmatch(rb"[0-9]+", cls[0]):
                    raise BadRequest(400, "Bad Request: bad Content-Length")
                length = int(cls[0])
        self.waiting_body += 1
        try:
            if chunked:
                while True:
                    size_line = await self.line(reader)
                    if size_line is None:
                        raise EOFError
                    cm = CHUNK_SIZE_RE.match(size_line)
                    if not cm:
                        raise BadRequest(400, "Bad Request: malformed chunk size line")
                    n = int(cm.group(1), 16)
                    if n == 0:
                        while True:  # trailer, up to the blank line
                            tl = await self.line(reader)
                            if tl is None:
                                raise EOFError
                            if tl == b"":
                                break
                        break
                    await reader.readexactly(n)
                    if await reader.readexactly(2) != b"\r\n":
                        raise BadRequest(400, "Bad Request: malformed chunk data end")
            elif length:
                await reader.readexactly(length)
        except asyncio.IncompleteReadError:
            raise EOFError
        finally:
            self.waiting_body -= 1
        return method, target, major, minor, headers

    async def handle(self, reader, writer):
        self.connections += 1
        self.open += 1
        try:
            while True:
                try:
                    req = await self.read_request(reader)
                except EOFError:
                    break
                except BadRequest as e:
                    key = "%d %s" % (e.code, e.text)
                    self.errors[key] = self.errors.get(key, 0) + 1
                    writer.write(error_answer(e.code, e.text))
                    await writer.drain()
                    break
                if req is None:
                    break
                method, target, major, minor, headers = req
                key = "%s %s HTTP/%d.%d" % (method.decode("latin-1"), target.decode("latin-1"), major, minor)
                self.requests[key] = self.requests.get(key, 0) + 1
                conn_tokens = [t.strip(b" \t").lower() for k, v in headers if k == b"connection"
                               for t in v.split(b",")]
                if minor >= 1:
                    keep = b"close" not in conn_tokens
                else:
                    keep = b"keep-alive" in conn_tokens
                if self.answer_version == "request":
                    version = b"HTTP/1.%d" % min(minor, 1)
                else:
                    version = b"HTTP/1.1"
                if not keep:
                    connection = b"close"
                elif minor == 0:
                    connection = b"keep-alive"
                else:
                    connection = None
                writer.write(answer_for(method, target, version, connection))
                await writer.drain()
                if not keep:
                    break
        except (ConnectionError, OSError):
            pass
        finally:
            self.open -= 1
            try:
                writer.close()
            except Exception:
                pass


# --------------------------------------------------------------------------
# The rows
# --------------------------------------------------------------------------

def row_plan(row):
    """(bytes to send, how to read, bytes to send afterwards)."""
    if row == "control":
        return b"GET /api/tags HTTP/1.1\r\nHost: y\r\n\r\n", ("whole", answer_for(b"GET", b"/api/tags")), b""
    if row == "folded-half-head":
        return b"GET /folded HTTP/1.1\r\nHost: y\r\n\r\n", ("whole", answer_for(b"GET", b"/folded")), b"GET /api"
    if row == "folded":
        return b"GET /folded HTTP/1.1\r\nHost: y\r\n\r\n", ("whole", answer_for(b"GET", b"/folded")), b""
    if row == "two-lengths":
        return (b"GET /twolengths HTTP/1.1\r\nHost: y\r\n\r\n",
                ("whole", answer_for(b"GET", b"/twolengths")), b"")
    if row == "two-answers":
        return b"GET /twice HTTP/1.1\r\nHost: y\r\n\r\n", ("whole", answer_for(b"GET", b"/twice")), b""
    if row == "http10-chunked-smuggle":
        return (b"POST /api/generate HTTP/1.0\r\nHost: y\r\nConnection: keep-alive\r\n"
                b"Transfer-Encoding: chunked\r\n\r\n0 /api/tags HTTP/1.1\r\nHost: y\r\n\r\n",
                ("for", 2.0), b"")
    if row == "http10-length-and-chunked":
        return (b"POST /api/generate HTTP/1.0\r\nHost: y\r\nConnection: keep-alive\r\n"
                b"Content-Length: 100000\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                ("none",), b"")
    raise ValueError(row)


async def recv_until(loop, sock, deadline, want=None):
    """Reads until `want` bytes came (None: until the deadline). Returns
    (bytes, how it ended: "whole" / "time" / "eof" / "reset")."""
    buf = b""
    while True:
        if want is not None and len(buf) >= want:
            return buf, "whole"
        left = deadline - loop.time()
        if left <= 0:
            return buf, "time"
        try:
            chunk = await asyncio.wait_for(loop.sock_recv(sock, 65536), left)
        except asyncio.TimeoutError:
            return buf, "time"
        except (ConnectionResetError, BrokenPipeError):
            return buf, "reset"
        except OSError:
            return buf, "reset"
        if not chunk:
            return buf, "eof"
        buf += chunk


def new_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


class RowConn:
    def __init__(self, index):
        self.index = index
        self.sock = None
        self.setup = "?"      # how its script went
        self.closed = None     # "eof" / "reset" once the relay closed it
        self.closed_at = None
        self.extra = 0         # bytes that came after its script


async def open_row_conn(loop, conn, row, port, gate):
    """Connects and sends (up to as many at once as the gate lets through),
    then reads as the row says (all connections at once)."""
    first, read, after = row_plan(row)
    s = new_socket()
    conn.sock = s
    async with gate:
        try:
            await asyncio.wait_for(loop.sock_connect(s, ("127.0.0.1", port)), 10)
        except (OSError, asyncio.TimeoutError):
            conn.setup = "connect-failed"
            conn.closed = "connect-failed"
            return
        try:
            await loop.sock_sendall(s, first)
        except OSError:
            conn.setup = "send-failed"
            return
    if read[0] == "whole":
        want = read[1]
        got, how = await recv_until(loop, s, loop.time() + 10, len(want))
        if how == "whole":
            conn.setup = "answer whole" if got == want else "answer differs"
        else:
            conn.setup = "answer %s after %d/%d bytes" % (how, len(got), len(want))
        if got.startswith(b"HTTP/1.1 503"):
            conn.setup = "503"
    elif read[0] == "for":
        got, how = await recv_until(loop, s, loop.time() + read[1])
        answers = got.count(b"HTTP/1.")
        conn.setup = "%d answer(s), %d bytes, %s" % (answers, len(got), "2 s passed" if how == "time" else how)
    else:
        conn.setup = "sent"
    if after:
        try:
            await loop.sock_sendall(s, after)
            conn.setup += " + sent %r" % after
        except OSError:
            conn.setup += " + send failed"


def check_row_conn(conn, now):
    """Non-blocking read of a row connection: end of stream or a reset means
    the relay closed it. Whatever bytes wait are taken and counted."""
    if conn.closed is not None:
        return False
    while True:
        try:
            d = conn.sock.recv(65536)
        except BlockingIOError:
            return True
        except (ConnectionResetError, BrokenPipeError):
            state = "reset"
            break
        except OSError:
            state = "reset"
            break
        if not d:
            state = "eof"
            break
        conn.extra += len(d)
    conn.closed = state
    conn.closed_at = now
    try:
        conn.sock.close()
    except OSError:
        pass
    return False


async def newcomer(loop, port):
    """One newcomer: sends its request, sorts what comes within 5 s."""
    s = new_socket()
    start = loop.time()
    try:
        try:
            await asyncio.wait_for(loop.sock_connect(s, ("127.0.0.1", port)), NEWCOMER_WAIT)
        except ConnectionResetError:
            return "reset", 0.0, b""
        except (OSError, asyncio.TimeoutError):
            return "connect-failed", 0.0, b""
        try:
            await loop.sock_sendall(s, NEWCOMER_REQUEST)
        except (ConnectionResetError, BrokenPipeError):
            return "reset", loop.time() - start, b""
        deadline = start + NEWCOMER_WAIT
        buf = b""
        how = "time"
        while True:
            if buf.startswith(b"HTTP/1.1 503") or response_whole(buf):
                how = "whole"
                break
            left = deadline - loop.time()
            if left <= 0:
                break
            try:
                chunk = await asyncio.wait_for(loop.sock_recv(s, 65536), left)
            except asyncio.TimeoutError:
                break
            except OSError:
                how = "reset"
                break
            if not chunk:
                how = "eof"
                break
            buf += chunk
        took = loop.time() - start
        if buf.startswith(b"HTTP/1.1 503"):
            return "503", took, buf
        if re.match(rb"HTTP/1\.[01] 200 ", buf) and STAND_IN_MARK.lower() in buf.lower():
            return "answered", took, buf
        if buf:
            return "other", took, buf
        if how == "reset":
            return "reset", took, buf
        if how == "eof":
            return "closed", took, buf
        return "nothing", took, buf
    finally:
        s.close()


def response_whole(buf):
    end = buf.find(b"\r\n\r\n")
    if end < 0:
        return False
    m = re.search(rb"\r\ncontent-length:[ \t]*([0-9]+)", buf[:end], re.I)
    return bool(m) and len(buf) >= end + 4 + int(m.group(1))


def raise_nofile(want):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    target = want if hard == resource.RLIM_INFINITY else min(want, hard)
    if soft < target:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (target, hard))
        except (ValueError, OSError):
            pass
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


def tally(results):
    counts = {k: 0 for k in OUTCOMES}
    for r in results:
        counts[r] = counts.get(r, 0) + 1
    return counts


def tally_text(counts):
    return ", ".join("%s %d" % (k, v) for k, v in counts.items() if v) or "none yet"


async def measure(args):
    loop = asyncio.get_running_loop()
    listen_port, upstream_port = args.ports
    n = args.connections
    nofile = raise_nofile(max(8192, 4 * n + 512))
    say = lambda text: print(text, flush=True)
    t_begin = time.monotonic()
    say("[%s] relay %s, %d row connections, %d s of newcomers, ports %d -> %d, RLIMIT_NOFILE %d" %
        (args.row, args.relay, n, args.seconds, listen_port, upstream_port, nofile))

    stand_in = StandIn(args.answer_version)
    server = await asyncio.start_server(stand_in.handle, "127.0.0.1", upstream_port,
                                        backlog=4096, limit=1 << 20, reuse_address=True)
    relay = await asyncio.create_subprocess_exec(
        args.relay, str(listen_port), str(upstream_port),
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    relay_lines = []

    async def wait_ready():
        while True:
            ln = await relay.stderr.readline()
            if not ln:
                return False
            relay_lines.append(ln.decode(errors="replace").rstrip())
            if ln.strip() == b"ready":
                return True

    try:
        ready = await asyncio.wait_for(wait_ready(), 15)
    except asyncio.TimeoutError:
        ready = False
    if not ready:
        say("[%s] the relay did not say ready: %r" % (args.row, relay_lines[-5:]))
        relay.kill()
        await relay.wait()
        server.close()
        return {"row": args.row, "error": "relay not ready"}

    async def drain_stderr():
        while True:
            ln = await relay.stderr.readline()
            if not ln:
                return
            if len(relay_lines) < 200:
                relay_lines.append(ln.decode(errors="replace").rstrip())

    drainer = asyncio.create_task(drain_stderr())

    # The row connections, up to 64 connecting at once.
    conns = [RowConn(i) for i in range(n)]
    gate = asyncio.Semaphore(64)

    async def one(c):
        await open_row_conn(loop, c, args.row, listen_port, gate)

    t_rows = loop.time()
    await asyncio.gather(*(one(c) for c in conns))
    setups = {}
    for c in conns:
        setups[c.setup] = setups.get(c.setup, 0) + 1
    say("[%s] row connections ready after %.1f s: %s" % (
        args.row, loop.time() - t_rows,
        "; ".join("%d x %s" % (v, k) for k, v in sorted(setups.items(), key=lambda kv: -kv[1]))))
    open_now = sum(check_row_conn(c, 0.0) for c in conns)
    say("[%s] row connections open: %d/%d; stand-in: %d connections open, %d seen" % (
        args.row, open_now, n, stand_in.open, stand_in.connections))

    # One newcomer a second for S seconds.
    t0 = loop.time()
    results = [None] * args.seconds
    tasks = []

    async def run_newcomer(k):
        outcome, took, buf = await newcomer(loop, listen_port)
        results[k] = (outcome, took, buf[:80])

    for k in range(args.seconds):
        delay = t0 + k - loop.time()
        if delay > 0:
            await asyncio.sleep(delay)
        tasks.append(asyncio.create_task(run_newcomer(k)))
        await asyncio.sleep(0)
        now = loop.time() - t0
        open_now = sum(check_row_conn(c, now) for c in conns)
        done = [r[0] for r in results if r is not None]
        say("[%s] t=%4.1fs newcomer #%d sent | finished %d: %s | row connections open %d/%d%s" % (
            args.row, now, k, len(done), tally_text(tally(done)), open_now, n,
            "" if relay.returncode is None else " | RELAY EXITED %s" % relay.returncode))
    await asyncio.gather(*tasks)
    t_end = loop.time() - t0
    open_end = sum(check_row_conn(c, t_end) for c in conns)

    outcomes = [r[0] for r in results]
    counts = tally(outcomes)
    first_answered = next((k for k, r in enumerate(outcomes) if r == "answered"), None)
    closed_how = {}
    for c in conns:
        if c.closed is not None:
            closed_how[c.closed] = closed_how.get(c.closed, 0) + 1
    extra = sum(c.extra for c in conns)
    relay_alive = relay.returncode is None

    say("[%s] newcomers, one a second (outcome, answer time, first bytes):" % args.row)
    for k, (outcome, took, head) in enumerate(results):
        say("[%s]   t=%2ds  %-14s %5.3f s  %r" % (args.row, k, outcome, took, head[:40]))
    say("[%s] stand-in requests: %s" % (args.row, json.dumps(stand_in.requests, sort_keys=True)))
    if stand_in.errors:
        say("[%s] stand-in refusals: %s" % (args.row, json.dumps(stand_in.errors, sort_keys=True)))
    say("[%s] stand-in connections: %d seen, %d open at the end, %d inside a body read" % (
        args.row, stand_in.connections, stand_in.open, stand_in.waiting_body))
    summary = {
        "row": args.row,
        "seconds": args.seconds,
        "connections": n,
        "answered": counts["answered"],
        "limit_503": counts["503"],
        "counts": counts,
        "first_answered_s": first_answered,
        "row_open_end": open_end,
        "row_closed_how": closed_how,
        "row_extra_bytes": extra,
        "row_setup": setups,
        "relay_alive": relay_alive,
        "run_s": round(time.monotonic() - t_begin, 1),
    }
    say("[%s] SUMMARY newcomers %s of %d | first answered at %s | 503: %d | "
        "row connections still open at the end: %d/%d (closed: %s)%s" % (
            args.row, tally_text(counts), args.seconds,
            "-" if first_answered is None else "%d s" % first_answered,
            counts["503"], open_end, n, tally_text(closed_how) if closed_how else "none",
            "" if relay_alive else " | relay exited %s" % relay.returncode))

    # Tear down: the relay (started here), the row sockets, the stand-in.
    if relay.returncode is None:
        relay.terminate()
        try:
            await asyncio.wait_for(relay.wait(), 5)
        except asyncio.TimeoutError:
            relay.kill()
            await relay.wait()
    drainer.cancel()
    for c in conns:
        if c.sock is not None and c.closed is None:
            c.sock.close()
    server.close()
    return summary


# --------------------------------------------------------------------------
# Namespaces, --all, the command line
# --------------------------------------------------------------------------

def netns_inode():
    try:
        return os.stat("/proc/self/ns/net").st_ino
    except OSError:
        return 0


def run_in_netns(args, row):
    """Runs this script for one row under `unshare -n` with lo up; streams its
    lines and returns its summary."""
    me = os.path.abspath(__file__)
    inner = [sys.executable, me, args.relay, row, "--inside", "--parent-netns", str(netns_inode()),
             "--connections", str(args.connections), "--seconds", str(args.seconds),
             "--cap-ports", "%d:%d" % tuple(args.ports), "--answer-version", args.answer_version]
    cmd = ["unshare", "-n", "sh", "-c", "ip link set lo up && exec " + " ".join(shlex.quote(a) for a in inner)]
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
    summary = None
    for ln in proc.stdout:
        if ln.startswith("RESULT "):
            summary = json.loads(ln[len("RESULT "):])
        else:
            sys.stdout.write(ln)
            sys.stdout.flush()
    proc.wait()
    if summary is None:
        summary = {"row": row, "error": "no result (exit %s)" % proc.returncode}
    return summary


def table(summaries, seconds, connections):
    head = ["row", "answered/of", "first answered at (s)", "503", "other outcomes",
            "row conns open at end"]
    lines = []
    for s in summaries:
        if "error" in s:
            lines.append([s["row"], "ERROR", s["error"], "", "", ""])
            continue
        others = {k: v for k, v in s["counts"].items() if v and k not in ("answered", "503")}
        lines.append([
            s["row"],
            "%d/%d" % (s["answered"], s["seconds"]),
            "-" if s["first_answered_s"] is None else str(s["first_answered_s"]),
            str(s["limit_503"]),
            tally_text(others) if others else "-",
            "%d/%d" % (s["row_open_end"], s["connections"]),
        ])
    widths = [max(len(h), *(len(r[i]) for r in lines)) for i, h in enumerate(head)]
    fmt = " | ".join("%%-%ds" % w for w in widths)
    out = [fmt % tuple(head), "-+-".join("-" * w for w in widths)]
    out += [fmt % tuple(r) for r in lines]
    return "\n".join(out)


def parse_ports(text):
    m = re.fullmatch(r"(\d+)[:,](\d+)", text)
    if not m:
        raise argparse.ArgumentTypeError("LISTEN:UPSTREAM, e.g. 11430:11434")
    return [int(m.group(1)), int(m.group(2))]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("relay", help="the relay binary (proxy_bench_relay)")
    p.add_argument("row", nargs="?", choices=ROWS, help="the row to measure (or --all)")
    p.add_argument("--all", action="store_true", help="every row in turn, then a table")
    p.add_argument("-n", "--connections", type=int, default=512, help="row connections (default 512)")
    p.add_argument("-s", "--seconds", type=int, default=40, help="seconds of newcomers, one a second (default 40)")
    p.add_argument("--cap-ports", dest="ports", type=parse_ports, default=[11430, 11434],
                   metavar="LISTEN:UPSTREAM", help="relay and stand-in ports (default 11430:11434)")
    p.add_argument("--answer-version", choices=["1.1", "request"], default="1.1",
                   help="the stand-in's status-line version: always HTTP/1.1 (default) or the request's")
    p.add_argument("--no-netns", action="store_true",
                   help="run here (already in a network namespace of its own) instead of under unshare -n")
    p.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--parent-netns", type=int, default=0, help=argparse.SUPPRESS)
    args = p.parse_args()
    args.relay = os.path.abspath(args.relay)
    if not os.access(args.relay, os.X_OK):
        p.error("not an executable: %s" % args.relay)
    if not args.all and not args.row:
        p.error("name a row or give --all")

    if args.all:
        t = time.monotonic()
        summaries = []
        for row in ROWS:
            summaries.append(run_in_netns(args, row))
            print(flush=True)
        total = time.monotonic() - t
        print("relay: %s | %d row connections | %d newcomers (one a second) per row" % (
            args.relay, args.connections, args.seconds))
        print(table(summaries, args.seconds, args.connections))
        print("total time of --all: %.0f s (%.1f min)" % (total, total / 60))
        return 0

    if not args.inside and not args.no_netns:
        s = run_in_netns(args, args.row)
        return 0 if "error" not in s else 1

    if args.inside and args.parent_netns and netns_inode() == args.parent_netns:
        print("not in a network namespace of its own; refusing to run", file=sys.stderr)
        return 1
    summary = asyncio.run(measure(args))
    if args.inside:
        print("RESULT " + json.dumps(summary), flush=True)
    return 0 if "error" not in summary else 1


if __name__ == "__main__":
    sys.exit(main())
