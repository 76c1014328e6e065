#!/usr/bin/env python3
"""What newcomers get from the relay while its connection cap is pressed.

One "row" fills every slot of the relay with connections shaped one way, then
sends a newcomer once a second and records what each one gets back:

    cap_rows.py RELAY ROW [--connections N] [--seconds S] [--cap-ports L:U] [--cap C]
    cap_rows.py RELAY --all [--connections N] [--seconds S] [--cap C]
    cap_rows.py RELAY --rows ROW,ROW,... [--connections N] [--seconds S] [--cap C]
    cap_rows.py RELAY reset-pipeliner [--connections N] [--cap C] [--newcomers [--seconds S]]

RELAY is a proxy_bench_relay binary (started as `RELAY L U`, or `RELAY L U 0 C`
with --cap C, which sets the relay's connection cap to C and leaves its turn
size the built-in one; prints "ready" on standard error once it listens).
Without --cap the relay keeps its built-in cap, so a row presses it only with
as many connections. The harness runs a stand-in model server on
127.0.0.1:U (in this process), starts the relay on 127.0.0.1:L, opens N row
connections (each sends its bytes in one write, reads what the row says, then
stays open and silent; a row connection never closes its socket before the
end of the run, not even after an end of stream), then for S seconds sends one
newcomer a second:

    POST /api/generate HTTP/1.1 / Host: x / Content-Length: 2 / {}

and sorts what comes back within 5 s: answered (a 200 from the stand-in), 503
(the relay's limit reply), reset, closed, nothing (or other / connect-failed).
At S + 2 s after the first newcomer (42 s by default) it counts the row
connections still open: neither an end of stream nor a reset seen on the
client side, and the relay's side of them in the kernel's TCP table.

What the relay still holds is counted on the relay: its open descriptors (the
entries of /proc/PID/fd) before the row connections, once they are set up,
every second of the newcomer phase and at its end. The relay passes the model
server's end of stream on as a half-close, so a row connection that saw an end
of stream may still hold a slot and two descriptors in the relay. Next to that:
  - the row connections that saw an end of stream or a reset (client side, a
    non-blocking read each second);
  - the relay's sockets of the row connections in the kernel's TCP table
    (/proc/net/tcp of the namespace): held by the relay (an inode) or let go
    (no inode: closed, the kernel finishing it alone) or gone;
  - at the very end, after the counts above, a probe of every row connection
    that saw an end of stream: one byte sent, 100 ms, a non-blocking read and
    a second byte. ECONNRESET or EPIPE means the relay had closed it fully; an
    end of stream again means it still holds it half-closed. The byte can make
    a relay that still holds the connection act on it, so the probe comes last
    and the kernel table taken before it is the cleaner of the two.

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
  no-host                    GET /x HTTP/1.1 without a Host header; the
                             stand-in answers 400 (no Content-Length) and
                             closes; reads up to the end of stream.
  close-then-get             GET /api/tags with Connection: close and a second
                             GET /api/tags behind it in the same write; the
                             stand-in answers the first and closes.
  chunk-ext-space            a chunked POST /api/generate whose chunk-size
                             line is "3 ;x" (white space before the
                             extension), body "abc", last chunk, then a
                             GET /api/tags in the same write; the stand-in
                             refuses the body (400, no Content-Length) and
                             closes; reads up to the end of stream.
  connect-trickle            CONNECT x:1 (the stand-in answers 404 and keeps
                             the connection), reads the answer, then sends one
                             byte of a next request line ("GET /api/tags
                             HTTP/1.1", over and over) right away and every
                             9 s after that, for the whole run.
  cr-trickle                 GET /api/tags, reads the answer whole, then sends
                             one CR ("\\r", nothing else) right away and
                             every 0.5 s after that, for the whole run: never
                             a request, never silent for long.

One row measures something else and sends no newcomers unless told:
  reset-pipeliner            a few connections (4 unless --connections says
                             otherwise), each with SO_RCVBUF 4096 set before
                             it connects, pipeline
                             "GET /" + 8000 x "a" + " HTTP/1.1 / Host: x"
                             over and over (connection i of N offers
                             8 + 4*i/(N-1) MB) and read nothing. The stand-in
                             answers each of these with a 64 KiB body and
                             waits for each answer to drain, so once nobody
                             takes its answers it stops reading. A connection
                             whose sends have made no progress for 2 s (or
                             that sent everything, 2 s later) is reset
                             (SO_LINGER {1, 0}, then close). At 10, 40 and
                             70 s after the last reset the harness prints how
                             many connections the stand-in still has open and
                             the relay's open descriptors (the entries of
                             /proc/PID/fd) against the count before the row
                             started. A relay that lets go of both sides of a
                             reset connection ends where it began.
                             With --newcomers, right after the last reset it
                             also sends one newcomer a second for S seconds
                             (the request above, sorted the same way, each
                             closed once its answer is read or after 5 s, as
                             in the other rows) and reports answered / 503 /
                             the other outcomes and the second (after the
                             resets) of the first answered one; with --cap
                             equal to --connections this shows whether the
                             slots of the reset connections come back. A
                             check due at a second is taken before that
                             second's newcomer goes out, and the stand-in
                             connections open are given with how many of them
                             came from newcomers (their first request was
                             POST /api/generate).

The stand-in frames requests the way a current Go net/http server does:
request line "METHOD SP TARGET SP HTTP/1.x" (any token as the method), header
lines up to the blank line (bare LF line ends accepted), then:
  - Transfer-Encoding on HTTP/1.1: exactly one Transfer-Encoding field whose
    value is "chunked" (any case); anything else (another coding, a list,
    two fields) gets 501 and the close. On HTTP/1.0 Transfer-Encoding is
    ignored. Content-Length fields are checked either way (differing values
    or a value that is not digits: 400); with the chunked coding they are
    then ignored, without it the body is Content-Length bytes (none without
    one).
  - An HTTP/1.1 request without Host (CONNECT excepted), or with two, gets
    400 and the close.
  - Chunk-size lines are read up to LF and refused when 4096 bytes or longer,
    when they do not end in CR LF or hold a CR anywhere else; trailing space,
    tab, CR and LF are trimmed, the line is cut at the first ";", and what is
    left must be 1 to 16 hex digits. The CR LF after each chunk's data must be
    there, and more than 16 KiB of chunk framing beyond what the data
    accounts for is refused. A refused body gets 400 and the close.
A refused request is answered as net/http answers it, without a
Content-Length (the answer ends only with the close):
    HTTP/1.1 400 Bad Request
    Content-Type: text/plain; charset=utf-8
    Connection: close

    400 Bad Request
(a missing or doubled Host says why after the reason, in the status line and
the body: "400 Bad Request: missing required Host header"; a transfer coding
it does not know gets "501 Not Implemented" and the body "Unsupported transfer
encoding"). The stand-in reads each body whole before it answers, answers
CONNECT with 404 (no handler has an authority for a path) and every other
request with 200 (both with a Content-Length), and keeps HTTP/1.1 connections
(and HTTP/1.0 ones that ask for keep-alive) and reads further requests on
them; after a request with Connection: close it answers and closes, whatever
else was sent behind it. It closes the way net/http closes after writing its
last answer: shutdown(SHUT_WR), 0.5 s, then close. GET /long is answered with
a body of 2,000,000 bytes (and its Content-Length); no row here asks for it.
Two ways of the stand-in are only used by upstream_rows.py: an answer delay
(each answer goes out that long after its request was read whole), and a
close with unread request bytes as the kernel makes it (once the last answer
is all in the kernel, a reset in place of the close when request bytes sent
behind it were never read).

Rows that need a server of another kind (one that reads slowly, answers
late or resets), or newcomers of another rhythm, are in upstream_rows.py
beside this script; it uses this stand-in and this newcomer.

Python 3 standard library only.
"""

import argparse
import asyncio
import fcntl
import json
import os
import re
import resource
import shlex
import socket
import struct
import subprocess
import sys
import termios
import time

ROWS = [
    "control",
    "folded-half-head",
    "folded",
    "two-lengths",
    "two-answers",
    "http10-chunked-smuggle",
    "http10-length-and-chunked",
    "no-host",
    "close-then-get",
    "chunk-ext-space",
    "connect-trickle",
    "cr-trickle",
    "reset-pipeliner",
]
RESET_ROW = "reset-pipeliner"    # measured by measure_reset, newcomers only with --newcomers
RESET_ROW_CONNECTIONS = 4
ROW_CONNECTIONS = 512

# Rows whose connections go on sending after their first exchange:
# (bytes sent one at a time, over and over; seconds between two of them).
TRICKLE = {"connect-trickle": (b"GET /api/tags HTTP/1.1", 9.0),
           "cr-trickle": (b"\r", 0.5)}

NEWCOMER_REQUEST = b"POST /api/generate HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}"
NEWCOMER_WAIT = 5.0
OUTCOMES = ["answered", "503", "reset", "closed", "nothing", "other", "connect-failed"]

# --------------------------------------------------------------------------
# The stand-in model server
# --------------------------------------------------------------------------

TOKEN_RE = re.compile(rb"^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$")
VERSION_RE = re.compile(rb"^HTTP/(\d)\.(\d)$")
HEX_RE = re.compile(rb"[0-9A-Fa-f]{1,16}")
CHUNK_LINE_MAX = 4096         # a chunk-size line this long (with its line end) is refused
CHUNK_EXCESS_MAX = 16 * 1024  # chunk framing beyond what the data accounts for
STAND_IN_MARK = b"X-Stand-In: 1\r\n"
BIG_BODY = 64 * 1024          # the body of each answer in the reset-pipeliner row
LONG_BODY = 2000000           # the body of the answer to GET /long


def json_body(target):
    return b'{"stand_in":true,"path":' + json.dumps(target.decode("latin-1")).encode() + b"}"


def answer(status, content_type, body, version=b"HTTP/1.1", connection=None, extra=b"", length=True):
    """An answer of the stand-in: the status line, its content type, the
    extra header lines as given, then Connection (if any) and the length."""
    head = version + b" " + status + b"\r\nContent-Type: " + content_type + b"\r\n" + STAND_IN_MARK + extra
    if connection:
        head += b"Connection: " + connection + b"\r\n"
    if length:
        head += b"Content-Length: " + str(len(body)).encode() + b"\r\n"
    return head + b"\r\n" + body


def plain_answer(target, version=b"HTTP/1.1", connection=None):
    return answer(b"200 OK", b"application/json", json_body(target), version, connection)


def folded_answer(version=b"HTTP/1.1", connection=None):
    return answer(b"200 OK", b"application/json", b'{"stand_in":true,"folded":true}', version, connection,
                  extra=b"X-A: a\r\n b\r\n")


def two_lengths_answer(version=b"HTTP/1.1", connection=None):
    return answer(b"200 OK", b"text/plain", b"hello", version, connection,
                  extra=b"Content-Length: 5\r\nContent-Length: 6\r\n", length=False)


def not_found_answer(version=b"HTTP/1.1", connection=None):
    return answer(b"404 Not Found", b"text/plain; charset=utf-8", b"404 page not found\n", version, connection,
                  extra=b"X-Content-Type-Options: nosniff\r\n")


def big_answer(version=b"HTTP/1.1", connection=None):
    return answer(b"200 OK", b"application/octet-stream", b"b" * BIG_BODY, version, connection)


def long_answer(version=b"HTTP/1.1", connection=None):
    return answer(b"200 OK", b"application/octet-stream", b"l" * LONG_BODY, version, connection)


def answer_for(method, target, version=b"HTTP/1.1", connection=None):
    """The bytes the stand-in sends for one request (deterministic, so a row
    connection knows how many bytes make the whole answer)."""
    if method == b"CONNECT":
        return not_found_answer(version, connection)
    if method == b"GET" and target == b"/long":
        return long_answer(version, connection)
    if method == b"GET" and target == b"/folded":
        return folded_answer(version, connection)
    if method == b"GET" and target == b"/twolengths":
        return two_lengths_answer(version, connection)
    if method == b"GET" and target == b"/twice":
        return plain_answer(b"/twice#1", version) + plain_answer(b"/twice#2", version, connection)
    return plain_answer(target, version, connection)


REASONS = {400: "Bad Request", 431: "Request Header Fields Too Large", 501: "Not Implemented",
           505: "HTTP Version Not Supported"}


def error_answer(code, detail=None):
    """A refusal as net/http writes it: no Content-Length, so it ends only
    with the close. `detail` goes after the reason in the status line and in
    the body (net/http does that for a missing or doubled Host)."""
    status = "%d %s" % (code, REASONS.get(code, "Error"))
    if detail:
        status += ": " + detail
    body = "Unsupported transfer encoding" if code == 501 else status
    return ("HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Connection: close\r\n\r\n" + body).encode()


class BadRequest(Exception):
    def __init__(self, code, text, detail=None):
        super().__init__(text)
        self.code = code
        self.text = text        # why, for the stand-in's own count
        self.detail = detail    # what the answer says after the reason


def short_target(target):
    if len(target) <= 48:
        return target.decode("latin-1")
    return "%s...(%d bytes)" % (target[:24].decode("latin-1"), len(target))


class StandIn:
    def __init__(self, answer_version, big_answers=False, answer_delay=0.0, reset_unread=False):
        self.answer_version = answer_version  # "1.1" or "request"
        self.big_answers = big_answers        # every 200 carries a BIG_BODY body
        self.answer_delay = answer_delay      # seconds between a whole request and its answer
        # After its last answer: with request bytes left unread, a reset (as
        # the kernel closes a socket with unread bytes) instead of the close.
        self.reset_unread = reset_unread
        self.resets = 0        # closes that were resets for unread request bytes
        self.requests = {}    # "METHOD TARGET HTTP/x.y" -> count
        self.errors = {}      # "400 ..." -> count
        self.connections = 0
        self.open = 0
        self.open_newcomers = 0  # open connections whose first request was a newcomer's
        self.waiting_body = 0  # connections inside a body read right now
        self.writers = set()   # the connections open right now

    async def close_all(self):
        """Drops every connection still open (at the end of a run)."""
        for w in list(self.writers):
            w.transport.abort()
        for _ in range(50):
            if not self.writers:
                break
            await asyncio.sleep(0.02)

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

    async def chunk_size_line(self, reader):
        """A chunk-size line with its line end, read up to LF: refused once it
        reaches CHUNK_LINE_MAX bytes, or when it does not end in CR LF or
        holds a CR before that."""
        raw = bytearray()
        while True:
            b = await reader.readexactly(1)
            raw += b
            if b == b"\n":
                break
            if len(raw) >= CHUNK_LINE_MAX:
                raise BadRequest(400, "Bad Request: chunk size line too long")
        if len(raw) >= CHUNK_LINE_MAX:
            raise BadRequest(400, "Bad Request: chunk size line too long")
        if len(raw) < 2 or raw.find(b"\r") != len(raw) - 2:
            raise BadRequest(400, "Bad Request: malformed chunked encoding")
        return bytes(raw)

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
            raise BadRequest(505, "HTTP Version Not Supported", "unsupported protocol version")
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
        # Transfer-Encoding: on HTTP/1.1 one field saying "chunked" and
        # nothing else; on HTTP/1.0 it is not looked at.
        chunked = False
        te = values(b"transfer-encoding")
        if is11 and te:
            if len(te) != 1 or te[0].lower() != b"chunked":
                raise BadRequest(501, "Not Implemented")
            chunked = True
        # Content-Length is checked even where the chunked coding wins.
        length = 0
        cls = values(b"content-length")
        if cls:
            if any(c != cls[0] for c in cls):
                raise BadRequest(400, "Bad Request: conflicting Content-Length")
            if not re.fullmatch(rb"[0-9]+", cls[0]):
                raise BadRequest(400, "Bad Request: bad Content-Length")
            if not chunked:
                length = int(cls[0])
        hosts = values(b"host")
        if is11 and not hosts and method != b"CONNECT":
            raise BadRequest(400, "Bad Request: missing required Host header",
                             "missing required Host header")
        if len(hosts) > 1:
            raise BadRequest(400, "Bad Request: too many Host headers", "too many Host headers")
        self.waiting_body += 1
        try:
            if chunked:
                excess = 0
                while True:
                    size_line = await self.chunk_size_line(reader)
                    excess += len(size_line) + 2
                    size = size_line.rstrip(b" \t\r\n").partition(b";")[0]
                    if not HEX_RE.fullmatch(size):
                        raise BadRequest(400, "Bad Request: invalid chunk length")
                    n = int(size, 16)
                    excess = max(excess - 16 - 2 * n, 0)
                    if excess > CHUNK_EXCESS_MAX:
                        raise BadRequest(400, "Bad Request: too much chunk framing")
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
        self.writers.add(writer)
        last_answer = False  # the connection ends after an answer it sent
        first = True
        from_newcomer = False
        try:
            while True:
                try:
                    req = await self.read_request(reader)
                except EOFError:
                    break
                except BadRequest as e:
                    key = "%d %s" % (e.code, e.text)
                    self.errors[key] = self.errors.get(key, 0) + 1
                    writer.write(error_answer(e.code, e.detail))
                    await writer.drain()
                    last_answer = True
                    break
                if req is None:
                    break
                method, target, major, minor, headers = req
                if first:
                    first = False
                    if method == b"POST" and target == b"/api/generate":
                        from_newcomer = True
                        self.open_newcomers += 1
                key = "%s %s HTTP/%d.%d" % (method.decode("latin-1"), short_target(target), major, minor)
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
                if self.answer_delay > 0:
                    await asyncio.sleep(self.answer_delay)
                if self.big_answers and method != b"CONNECT":
                    writer.write(big_answer(version, connection))
                else:
                    writer.write(answer_for(method, target, version, connection))
                await writer.drain()
                if not keep:
                    last_answer = True
                    break
            if last_answer and self.reset_unread and unread_request_bytes(reader, writer) > 0:
                # A close with request bytes unread, as the kernel makes it:
                # once the answer is all in the kernel (a blocking write has
                # returned), a reset, and what the kernel still holds of the
                # answer is dropped.
                while writer.transport.get_write_buffer_size() > 0 and not writer.transport.is_closing():
                    await asyncio.sleep(0.005)
                sock = writer.get_extra_info("socket")
                if sock is not None:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.resets += 1
                writer.transport.abort()
            elif last_answer:
                # As net/http does after its last answer: end the sending
                # side, give the client half a second, then close.
                if writer.can_write_eof():
                    writer.write_eof()
                await asyncio.sleep(0.5)
        except (ConnectionError, OSError):
            pass
        finally:
            self.open -= 1
            if from_newcomer:
                self.open_newcomers -= 1
            self.writers.discard(writer)
            try:
                writer.close()
            except Exception:
                pass


def unread_request_bytes(reader, writer):
    """Bytes the client sent that the stand-in has not read as a request:
    those in the stream's buffer and those still in the kernel."""
    waiting = len(getattr(reader, "_buffer", b""))
    sock = writer.get_extra_info("socket")
    if sock is not None:
        try:
            waiting += struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]
        except OSError:
            pass
    return waiting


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
    if row == "no-host":
        return (b"GET /x HTTP/1.1\r\n\r\n",
                ("to-eof", error_answer(400, "missing required Host header")), b"")
    if row == "close-then-get":
        return (b"GET /api/tags HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                b"GET /api/tags HTTP/1.1\r\nHost: x\r\n\r\n",
                ("whole", answer_for(b"GET", b"/api/tags", connection=b"close")), b"")
    if row == "chunk-ext-space":
        return (b"POST /api/generate HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                b"3 ;x\r\nabc\r\n0\r\n\r\n"
                b"GET /api/tags HTTP/1.1\r\nHost: x\r\n\r\n",
                ("to-eof", error_answer(400)), b"")
    if row == "connect-trickle":
        return (b"CONNECT x:1 HTTP/1.1\r\nHost: x:1\r\n\r\n",
                ("whole", answer_for(b"CONNECT", b"x:1")), b"")
    if row == "cr-trickle":
        return b"GET /api/tags HTTP/1.1\r\nHost: y\r\n\r\n", ("whole", answer_for(b"GET", b"/api/tags")), b""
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
        self.port = None       # its local port (to find the relay's side in /proc/net/tcp)
        self.setup = "?"      # how its script went
        self.ended = None      # "eof" / "reset" / "connect-failed": what this side saw
        self.ended_at = None
        self.extra = 0         # bytes that came after its script
        self.trickle = None    # the task sending its bytes one at a time
        self.trickled = 0      # bytes that task sent
        self.probe = None      # at the very end: "closed fully" / "held" / "?"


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
            conn.ended = "connect-failed"
            return
        conn.port = s.getsockname()[1]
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
            if how in ("eof", "reset"):
                conn.ended, conn.ended_at = how, "set-up"
        if got.startswith(b"HTTP/1.1 503"):
            conn.setup = "503"
    elif read[0] == "to-eof":
        # An answer without a length: read it up to the end of stream (the
        # socket stays open after that).
        want = read[1]
        got, how = await recv_until(loop, s, loop.time() + 10)
        if how == "eof":
            conn.setup = "answer whole, then end of stream" if got == want else \
                "answer differs (%d bytes), then end of stream" % len(got)
            conn.ended = "eof"
            conn.ended_at = "set-up"
        elif how == "reset":
            conn.setup = "reset after %d bytes" % len(got)
            conn.ended = "reset"
            conn.ended_at = "set-up"
        else:
            conn.setup = "no end of stream within 10 s (%d/%d bytes)" % (len(got), len(want))
        if got.startswith(b"HTTP/1.1 503"):
            conn.setup = "503"
    elif read[0] == "for":
        got, how = await recv_until(loop, s, loop.time() + read[1])
        answers = got.count(b"HTTP/1.")
        conn.setup = "%d answer(s), %d bytes, %s" % (answers, len(got), "2 s passed" if how == "time" else how)
        if how in ("eof", "reset"):
            conn.ended, conn.ended_at = how, "set-up"
    else:
        conn.setup = "sent"
    if after:
        try:
            await loop.sock_sendall(s, after)
            conn.setup += " + sent %r" % after
        except OSError:
            conn.setup += " + send failed"
    if row in TRICKLE and conn.ended is None:
        conn.trickle = asyncio.create_task(trickle(loop, conn, *TRICKLE[row]))


async def trickle(loop, conn, data, every):
    """Sends `data` one byte at a time, over and over: one now, then one
    every `every` seconds, until a send fails or the task is cancelled."""
    k = 0
    while conn.ended is None:
        try:
            await loop.sock_sendall(conn.sock, data[k % len(data):k % len(data) + 1])
        except OSError:
            return
        k += 1
        conn.trickled = k
        await asyncio.sleep(every)


def check_row_conn(conn, now):
    """Non-blocking read of a row connection; True while it has seen neither an
    end of stream nor a reset. Whatever bytes wait are taken and counted. An
    end of stream is not a close: the relay may still hold the connection
    half-closed, so the socket stays open (and is read again, in case a reset
    follows)."""
    if conn.ended in ("reset", "connect-failed") or conn.sock is None:
        return False
    while True:
        try:
            d = conn.sock.recv(65536)
        except BlockingIOError:
            return conn.ended is None
        except OSError:
            state = "reset"
            break
        if not d:
            state = "eof"
            break
        conn.extra += len(d)
    if conn.ended != state:
        conn.ended = state
        conn.ended_at = now
    return False


def ended_text(conns):
    how = {}
    for c in conns:
        if c.ended is not None:
            how[c.ended] = how.get(c.ended, 0) + 1
    return tally_text(how) if how else "none"


TCP_STATES = {"01": "ESTABLISHED", "02": "SYN_SENT", "03": "SYN_RECV", "04": "FIN_WAIT1",
              "05": "FIN_WAIT2", "06": "TIME_WAIT", "07": "CLOSE", "08": "CLOSE_WAIT",
              "09": "LAST_ACK", "0A": "LISTEN", "0B": "CLOSING"}


def relay_side_sockets(listen_port, conns):
    """The relay's side of the row connections in this namespace's TCP table:
    {"held": n, "let go": n, "gone": n, "states": {...}}. Held means a socket
    with an inode (a descriptor in some process, here the relay); let go means
    the relay closed it and the kernel finishes it alone."""
    ports = {c.port for c in conns if c.port is not None and c.ended != "connect-failed"}
    seen = {}
    try:
        with open("/proc/net/tcp") as f:
            next(f)
            for ln in f:
                parts = ln.split()
                local, remote, st, inode = parts[1], parts[2], parts[3], parts[9]
                if int(local.split(":")[1], 16) != listen_port:
                    continue
                rport = int(remote.split(":")[1], 16)
                if rport in ports:
                    seen[rport] = (TCP_STATES.get(st, st), inode != "0")
    except OSError:
        return None
    out = {"held": 0, "let go": 0, "gone": len(ports) - len(seen), "states": {}}
    for state, held in seen.values():
        out["held" if held else "let go"] += 1
        key = "%s %s" % ("held" if held else "let go", state)
        out["states"][key] = out["states"].get(key, 0) + 1
    return out


def kernel_text(k):
    if k is None:
        return "?"
    return "held %d, let go %d, gone %d" % (k["held"], k["let go"], k["gone"])


async def probe_ended(loop, conns):
    """For each row connection that saw an end of stream: one byte, 100 ms, a
    non-blocking read, a second byte. ECONNRESET or EPIPE anywhere means the
    relay had closed it fully; otherwise it still holds it half-closed."""
    probed = [c for c in conns if c.ended == "eof" and c.sock is not None]
    for c in probed:
        try:
            c.sock.send(b"x")
        except OSError:
            c.probe = "closed fully"
    await asyncio.sleep(0.1)
    for c in probed:
        if c.probe is not None:
            continue
        try:
            d = c.sock.recv(65536)
            c.probe = "held" if not d else "held (sent %d bytes)" % len(d)
        except BlockingIOError:
            c.probe = "held"
        except OSError:
            c.probe = "closed fully"
            continue
        try:
            c.sock.send(b"x")
        except OSError:
            c.probe = "closed fully"
    how = {}
    for c in probed:
        how[c.probe] = how.get(c.probe, 0) + 1
    return how


async def newcomer(loop, port, wait=NEWCOMER_WAIT):
    """One newcomer: sends its request, sorts what comes within `wait`
    seconds (5 s unless told)."""
    s = new_socket()
    start = loop.time()
    try:
        try:
            await asyncio.wait_for(loop.sock_connect(s, ("127.0.0.1", port)), wait)
        except ConnectionResetError:
            return "reset", 0.0, b""
        except (OSError, asyncio.TimeoutError):
            return "connect-failed", 0.0, b""
        try:
            await loop.sock_sendall(s, NEWCOMER_REQUEST)
        except (ConnectionResetError, BrokenPipeError):
            return "reset", loop.time() - start, b""
        deadline = start + wait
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


def say(text):
    print(text, flush=True)


def relay_fds(pid):
    """The relay's open descriptors (the entries of /proc/PID/fd)."""
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return -1


async def launch_relay(relay_path, listen_port, upstream_port, cap, tag):
    """Starts the relay (with the connection cap `cap`, or its built-in one
    when None). Returns (relay, drainer) once it says ready: the process, and
    a task that keeps reading its standard error into relay.lines (up to 200
    lines); None when it does not say ready within 15 s."""
    extra = [] if cap is None else ["0", str(cap)]  # turn size 0: the built-in one
    relay = await asyncio.create_subprocess_exec(
        relay_path, str(listen_port), str(upstream_port), *extra,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    relay.lines = []

    async def wait_ready():
        while True:
            ln = await relay.stderr.readline()
            if not ln:
                return False
            relay.lines.append(ln.decode(errors="replace").rstrip())
            if ln.strip() == b"ready":
                return True

    try:
        ready = await asyncio.wait_for(wait_ready(), 15)
    except asyncio.TimeoutError:
        ready = False
    if not ready:
        say("[%s] the relay did not say ready: %r" % (tag, relay.lines[-5:]))
        if relay.returncode is None:
            relay.kill()
        await relay.wait()
        return None

    async def drain_stderr():
        while True:
            ln = await relay.stderr.readline()
            if not ln:
                return
            if len(relay.lines) < 200:
                relay.lines.append(ln.decode(errors="replace").rstrip())

    return relay, asyncio.create_task(drain_stderr())


async def start_relay(args, stand_in, limit):
    """Starts the stand-in and the relay. Returns (server, relay, drainer) or
    None when the relay does not say ready."""
    listen_port, upstream_port = args.ports
    server = await asyncio.start_server(stand_in.handle, "127.0.0.1", upstream_port,
                                        backlog=4096, limit=limit, reuse_address=True)
    started = await launch_relay(args.relay, listen_port, upstream_port, args.cap, args.row)
    if started is None:
        server.close()
        return None
    relay, drainer = started
    return server, relay, drainer


async def stop_relay(relay):
    if relay.returncode is None:
        relay.terminate()
        try:
            await asyncio.wait_for(relay.wait(), 5)
        except asyncio.TimeoutError:
            relay.kill()
            await relay.wait()


async def measure(args):
    loop = asyncio.get_running_loop()
    listen_port, upstream_port = args.ports
    n = args.connections
    nofile = raise_nofile(max(8192, 4 * n + 512))
    t_begin = time.monotonic()
    say("[%s] relay %s, %d row connections, %d s of newcomers, ports %d -> %d, RLIMIT_NOFILE %d" %
        (args.row, args.relay, n, args.seconds, listen_port, upstream_port, nofile))

    stand_in = StandIn(args.answer_version)
    started = await start_relay(args, stand_in, 1 << 20)
    if started is None:
        return {"row": args.row, "error": "relay not ready"}
    server, relay, drainer = started
    await asyncio.sleep(0.5)
    fds_before = relay_fds(relay.pid)
    say("[%s] before the row connections: relay descriptors %d" % (args.row, fds_before))

    # The row connections, up to 64 connecting at once.
    conns = [RowConn(i) for i in range(n)]
    gate = asyncio.Semaphore(64)

    async def one(c):
        await open_row_conn(loop, c, args.row, listen_port, gate)

    t_rows = loop.time()
    await asyncio.gather(*(one(c) for c in conns))
    fds_setup = relay_fds(relay.pid)
    kernel_setup = relay_side_sockets(listen_port, conns)
    setups = {}
    for c in conns:
        setups[c.setup] = setups.get(c.setup, 0) + 1
    say("[%s] row connections ready after %.1f s: %s" % (
        args.row, loop.time() - t_rows,
        "; ".join("%d x %s" % (v, k) for k, v in sorted(setups.items(), key=lambda kv: -kv[1]))))
    quiet = sum(check_row_conn(c, "set-up") for c in conns)
    say("[%s] set up: relay descriptors %d (before %d, %+d) | relay's side of the row connections: %s %s | "
        "row connections without an end of stream or reset (client side) %d/%d | stand-in: %d open, %d seen" % (
            args.row, fds_setup, fds_before, fds_setup - fds_before, kernel_text(kernel_setup),
            json.dumps(kernel_setup["states"], sort_keys=True) if kernel_setup else "",
            quiet, n, stand_in.open, stand_in.connections))

    # One newcomer a second for S seconds.
    t0 = loop.time()
    results = [None] * args.seconds
    tasks = []
    fds_every = []     # (second, relay descriptors)
    kernel_every = []  # (second, relay's side of the row connections)

    async def run_newcomer(k):
        outcome, took, buf = await newcomer(loop, listen_port)
        results[k] = (outcome, took, buf[:80])

    # The row connections still open at S + 2 s (42 s by default).
    open_at = {"at_s": args.seconds + 2}

    async def count_open():
        await asyncio.sleep(max(0.0, t0 + open_at["at_s"] - loop.time()))
        now = loop.time() - t0
        open_at["client_open"] = sum(check_row_conn(c, round(now, 1)) for c in conns)
        open_at["relay_side"] = relay_side_sockets(listen_port, conns)
        say("[%s] t=%4.1fs row connections still open (neither an end of stream nor a reset, client side) "
            "%d/%d | relay's side of the row connections: %s" % (
                args.row, now, open_at["client_open"], n, kernel_text(open_at["relay_side"])))

    counting = asyncio.create_task(count_open())

    for k in range(args.seconds):
        delay = t0 + k - loop.time()
        if delay > 0:
            await asyncio.sleep(delay)
        # Counted before this second's newcomer goes out.
        fds = relay_fds(relay.pid)
        fds_every.append((k, fds))
        kernel = relay_side_sockets(listen_port, conns)
        if k % 10 == 0:
            kernel_every.append((k, kernel))
        tasks.append(asyncio.create_task(run_newcomer(k)))
        await asyncio.sleep(0)
        now = loop.time() - t0
        quiet = sum(check_row_conn(c, round(now, 1)) for c in conns)
        done = [r[0] for r in results if r is not None]
        say("[%s] t=%4.1fs newcomer #%d sent | finished %d: %s | relay descriptors %d | "
            "relay's side of the row connections: %s | row connections that saw an end of stream "
            "or reset %d/%d%s" % (
                args.row, now, k, len(done), tally_text(tally(done)), fds, kernel_text(kernel),
                n - quiet, n, "" if relay.returncode is None else " | RELAY EXITED %s" % relay.returncode))
    await asyncio.gather(*tasks)
    await counting
    await asyncio.sleep(0.5)  # the last newcomer's descriptors go
    t_end = loop.time() - t0
    fds_end = relay_fds(relay.pid)
    kernel_end = relay_side_sockets(listen_port, conns)
    quiet_end = sum(check_row_conn(c, round(t_end, 1)) for c in conns)
    ended_end = n - quiet_end
    ended_how = {}
    for c in conns:
        if c.ended is not None:
            ended_how[c.ended] = ended_how.get(c.ended, 0) + 1
    say("[%s] end of the newcomer phase (t=%.1fs): relay descriptors %d (before the row connections %d, "
        "%+d) | relay's side of the row connections: %s %s | row connections that saw an end of stream "
        "or reset (client side) %d/%d (%s)" % (
            args.row, t_end, fds_end, fds_before, fds_end - fds_before, kernel_text(kernel_end),
            json.dumps(kernel_end["states"], sort_keys=True) if kernel_end else "",
            ended_end, n, ended_text(conns)))
    # Last, as it may disturb a relay that still holds them.
    probe = await probe_ended(loop, conns)
    fds_probe = relay_fds(relay.pid)
    if probe:
        say("[%s] probe of the %d row connections that saw an end of stream (a byte, 100 ms, a read, "
            "a byte): %s | relay descriptors 100 ms after the first byte %d" % (
                args.row, sum(probe.values()), tally_text(probe), fds_probe))

    outcomes = [r[0] for r in results]
    counts = tally(outcomes)
    first_answered = next((k for k, r in enumerate(outcomes) if r == "answered"), None)
    first_answered_took = results[first_answered][1] if first_answered is not None else None
    extra = sum(c.extra for c in conns)
    trickled = sum(c.trickled for c in conns)
    relay_alive = relay.returncode is None

    say("[%s] newcomers, one a second (outcome, answer time, first bytes):" % args.row)
    for k, (outcome, took, head) in enumerate(results):
        say("[%s]   t=%2ds  %-14s %5.3f s  %r" % (args.row, k, outcome, took, head[:40]))
    say("[%s] relay descriptors, each second before its newcomer: %s" % (
        args.row, " ".join("%d:%d" % kv for kv in fds_every)))
    say("[%s] relay's side of the row connections every 10 s: %s" % (
        args.row, " | ".join("t=%ds %s" % (k, kernel_text(v)) for k, v in kernel_every)))
    say("[%s] stand-in requests: %s" % (args.row, json.dumps(stand_in.requests, sort_keys=True)))
    if stand_in.errors:
        say("[%s] stand-in refusals: %s" % (args.row, json.dumps(stand_in.errors, sort_keys=True)))
    say("[%s] stand-in connections: %d seen, %d open at the end, %d inside a body read" % (
        args.row, stand_in.connections, stand_in.open, stand_in.waiting_body))
    if args.row in TRICKLE:
        say("[%s] row connections sent %d byte(s) one at a time after their first exchange" % (
            args.row, trickled))
    summary = {
        "row": args.row,
        "seconds": args.seconds,
        "connections": n,
        "answered": counts["answered"],
        "limit_503": counts["503"],
        "counts": counts,
        "first_answered_s": first_answered,
        "first_answered_took_s": first_answered_took,
        "relay_fds_before": fds_before,
        "relay_fds_setup": fds_setup,
        "relay_fds_every": fds_every,
        "relay_fds_end": fds_end,
        "relay_fds_after_probe": fds_probe,
        "end_s": round(t_end, 1),
        "relay_side_setup": kernel_setup,
        "relay_side_every10": kernel_every,
        "relay_side_end": kernel_end,
        "row_ended_end": ended_end,
        "row_open_at": open_at,
        "row_ended_how": ended_how,
        "row_probe": probe,
        "row_extra_bytes": extra,
        "row_trickled_bytes": trickled,
        "row_setup": setups,
        "stand_in_open_end": stand_in.open,
        "relay_alive": relay_alive,
        "run_s": round(time.monotonic() - t_begin, 1),
    }
    say("[%s] SUMMARY newcomers %s of %d | first answered at %s | 503: %d | relay descriptors "
        "before the row connections %d, set up %d, end %d | row connections still open at t=%ds: %d/%d "
        "(relay's side: %s) | relay's side of the row connections at the end: %s | saw an end of "
        "stream or reset (client side): %d/%d | probe: %s%s" % (
            args.row, tally_text(counts), args.seconds,
            "-" if first_answered is None else "%d s" % first_answered,
            counts["503"], fds_before, fds_setup, fds_end, open_at["at_s"], open_at["client_open"], n,
            kernel_text(open_at["relay_side"]), kernel_text(kernel_end), ended_end, n,
            tally_text(probe) if probe else "-",
            "" if relay_alive else " | relay exited %s" % relay.returncode))

    # Tear down: the relay (started here), the row sockets, the stand-in.
    await stop_relay(relay)
    drainer.cancel()
    for c in conns:
        if c.trickle is not None:
            c.trickle.cancel()
    for c in conns:
        if c.sock is not None:
            c.sock.close()
    server.close()
    await stand_in.close_all()
    return summary


PIPELINED_REQUEST = b"GET /" + b"a" * 8000 + b" HTTP/1.1\r\nHost: x\r\n\r\n"
PIPELINE_STALL = 2.0     # seconds without progress before a connection resets
PIPELINE_LIMIT = 60.0    # a connection still making progress by then resets anyway


async def pipeline_then_reset(loop, index, n, port, t0):
    """One reset-pipeliner connection: SO_RCVBUF 4096 before connecting,
    pipelined requests until its sends make no progress for PIPELINE_STALL
    seconds (or all went out, PIPELINE_STALL seconds later), reading nothing;
    then a reset. Returns what happened."""
    offer_mb = 8.0 + (4.0 * index / (n - 1) if n > 1 else 0.0)
    count = max(1, int(offer_mb * 1e6) // len(PIPELINED_REQUEST))
    total = count * len(PIPELINED_REQUEST)
    block = memoryview(PIPELINED_REQUEST * 16)
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.setblocking(False)
    info = {"offered": total, "sent": 0, "end": "?"}
    try:
        await asyncio.wait_for(loop.sock_connect(s, ("127.0.0.1", port)), 10)
    except (OSError, asyncio.TimeoutError):
        s.close()
        info["end"] = "connect-failed"
        return info
    sent = 0
    stall_since = None
    start = loop.time()
    fd = s.fileno()
    while True:
        now = loop.time()
        if sent >= total:
            info["end"] = "sent everything"
            await asyncio.sleep(PIPELINE_STALL)
            break
        if now - start > PIPELINE_LIMIT:
            info["end"] = "still sending after %.0f s" % PIPELINE_LIMIT
            break
        off = sent % len(block)
        piece = block[off:off + min(len(block) - off, total - sent)]
        try:
            k = s.send(piece)
        except BlockingIOError:
            k = 0
        except OSError as e:
            info["end"] = "send failed: %s" % e.__class__.__name__
            break
        if k > 0:
            sent += k
            stall_since = None
            continue
        if stall_since is None:
            stall_since = now
        left = PIPELINE_STALL - (now - stall_since)
        if left <= 0:
            info["end"] = "blocked %.0f s" % PIPELINE_STALL
            break
        ready = loop.create_future()
        loop.add_writer(fd, lambda: ready.done() or ready.set_result(None))
        try:
            await asyncio.wait_for(ready, left)
        except asyncio.TimeoutError:
            pass
        finally:
            loop.remove_writer(fd)
    info["sent"] = sent
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    s.close()
    info["reset_at"] = round(loop.time() - t0, 1)
    return info


async def measure_reset(args):
    """The reset-pipeliner row: what the relay and the stand-in still hold
    after pipelining connections that read nothing are reset."""
    loop = asyncio.get_running_loop()
    listen_port, upstream_port = args.ports
    n = args.connections
    checks = args.reset_checks
    nofile = raise_nofile(8192)
    t_begin = time.monotonic()
    say("[%s] relay %s, %d pipelining connections, checks at %s s after the resets, %s, %s, "
        "ports %d -> %d, RLIMIT_NOFILE %d" % (
            args.row, args.relay, n, ", ".join("%g" % c for c in checks),
            "the relay's built-in cap" if args.cap is None else "relay cap %d" % args.cap,
            "%d s of newcomers from the last reset" % args.seconds if args.newcomers else "no newcomers",
            listen_port, upstream_port, nofile))

    # A small stream limit, so the stand-in stops reading (about 2 x 64 KiB
    # buffered) while it waits for an answer to drain.
    stand_in = StandIn(args.answer_version, big_answers=True)
    started = await start_relay(args, stand_in, 64 * 1024)
    if started is None:
        return {"row": args.row, "error": "relay not ready"}
    server, relay, drainer = started
    await asyncio.sleep(0.5)
    fds_before = relay_fds(relay.pid)
    open_before = stand_in.open
    say("[%s] before the row: relay descriptors %d, stand-in connections open %d" % (
        args.row, fds_before, open_before))

    t0 = loop.time()
    progress_stop = asyncio.Event()

    async def progress():
        while not progress_stop.is_set():
            try:
                await asyncio.wait_for(progress_stop.wait(), 1.0)
            except asyncio.TimeoutError:
                pass
            if not progress_stop.is_set():
                say("[%s] t=%4.1fs pipelining | stand-in: %d connections open, %d requests read | "
                    "relay descriptors %d" % (args.row, loop.time() - t0, stand_in.open,
                                              sum(stand_in.requests.values()), relay_fds(relay.pid)))

    watcher = asyncio.create_task(progress())
    infos = await asyncio.gather(*(pipeline_then_reset(loop, i, n, listen_port, t0) for i in range(n)))
    progress_stop.set()
    await watcher
    t_reset = loop.time()
    for i, info in enumerate(infos):
        say("[%s] connection %d: offered %.1f MB, sent %.2f MB, %s, reset at t=%ss" % (
            args.row, i, info["offered"] / 1e6, info["sent"] / 1e6, info["end"], info.get("reset_at", "-")))
    at_reset = {"stand_in_open": stand_in.open, "relay_fds": relay_fds(relay.pid),
                "stand_in_requests": sum(stand_in.requests.values())}
    say("[%s] at the last reset (t=%.1fs): stand-in connections open %d (%d requests read), "
        "relay descriptors %d (before: %d)" % (
            args.row, t_reset - t0, at_reset["stand_in_open"], at_reset["stand_in_requests"],
            at_reset["relay_fds"], fds_before))

    # Newcomers (with --newcomers): one a second from the last reset on. A
    # check due at a second is taken before that second's newcomer goes out.
    check_taken = {c: asyncio.Event() for c in checks}
    results = [None] * args.seconds if args.newcomers else []

    async def newcomers():
        tasks = []

        async def run_newcomer(k):
            outcome, took, buf = await newcomer(loop, listen_port)
            results[k] = (outcome, took, buf[:80])

        for k in range(len(results)):
            delay = t_reset + k - loop.time()
            if delay > 0:
                await asyncio.sleep(delay)
            for c in checks:
                if c <= k:
                    await check_taken[c].wait()
            tasks.append(asyncio.create_task(run_newcomer(k)))
            await asyncio.sleep(0)
            done = [r[0] for r in results if r is not None]
            say("[%s] +%4.1fs newcomer #%d sent | finished %d: %s | stand-in connections open %d "
                "(newcomers' %d) | relay descriptors %d" % (
                    args.row, loop.time() - t_reset, k, len(done), tally_text(tally(done)),
                    stand_in.open, stand_in.open_newcomers, relay_fds(relay.pid)))
        await asyncio.gather(*tasks)

    sender = asyncio.create_task(newcomers())

    points = []
    for c in checks:
        while True:
            left = t_reset + c - loop.time()
            if left <= 0:
                break
            await asyncio.sleep(min(left, 5.0))
            if t_reset + c - loop.time() > 0.5:
                say("[%s] +%4.1fs after the resets | stand-in connections open %d | relay descriptors %d" % (
                    args.row, loop.time() - t_reset, stand_in.open, relay_fds(relay.pid)))
        point = {"after_s": c, "stand_in_open": stand_in.open, "stand_in_open_newcomers": stand_in.open_newcomers,
                 "relay_fds": relay_fds(relay.pid), "relay_alive": relay.returncode is None}
        check_taken[c].set()
        points.append(point)
        say("[%s] CHECK +%gs after the resets: stand-in connections open %d/%d (newcomers' %d) | "
            "relay descriptors %d (before the row %d, %+d)%s" % (
                args.row, c, point["stand_in_open"], stand_in.connections, point["stand_in_open_newcomers"],
                point["relay_fds"], fds_before, point["relay_fds"] - fds_before,
                "" if point["relay_alive"] else " | relay exited %s" % relay.returncode))
    await sender

    newcomer_summary = None
    if results:
        outcomes = [r[0] for r in results]
        counts = tally(outcomes)
        first = next((k for k, r in enumerate(outcomes) if r == "answered"), None)
        say("[%s] newcomers, one a second from the last reset (outcome, answer time, first bytes):" % args.row)
        for k, (outcome, took, head) in enumerate(results):
            say("[%s]   +%2ds  %-14s %5.3f s  %r" % (args.row, k, outcome, took, head[:40]))
        newcomer_summary = {
            "seconds": args.seconds,
            "answered": counts["answered"],
            "limit_503": counts["503"],
            "counts": counts,
            "first_answered_s": first,
            "first_answered_took_s": None if first is None else round(results[first][1], 3),
        }
        others = {k: v for k, v in counts.items() if v and k not in ("answered", "503")}
        say("[%s] NEWCOMERS answered %d, 503 %d, other %d%s of %d | first answered at %s" % (
            args.row, counts["answered"], counts["503"], sum(others.values()),
            " (%s)" % tally_text(others) if others else "", args.seconds,
            "-" if first is None else "+%d s (took %.3f s)" % (first, results[first][1])))

    say("[%s] stand-in requests: %s" % (args.row, json.dumps(stand_in.requests, sort_keys=True)))
    if stand_in.errors:
        say("[%s] stand-in refusals: %s" % (args.row, json.dumps(stand_in.errors, sort_keys=True)))
    summary = {
        "row": args.row,
        "mode": "reset",
        "connections": n,
        "stand_in_connections": stand_in.connections,
        "relay_fds_before": fds_before,
        "stand_in_open_before": open_before,
        "at_reset": at_reset,
        "checks": points,
        "cap": args.cap,
        "newcomers": newcomer_summary,
        "pipelines": infos,
        "relay_alive": relay.returncode is None,
        "run_s": round(time.monotonic() - t_begin, 1),
    }
    say("[%s] SUMMARY at the reset: stand-in open %d, relay fds %d | %s | relay descriptors before the row %d%s" % (
        args.row, at_reset["stand_in_open"], at_reset["relay_fds"], " | ".join(
            "+%gs: stand-in open %d, relay fds %d" % (p["after_s"], p["stand_in_open"], p["relay_fds"])
            for p in points), fds_before,
        "" if newcomer_summary is None else " | newcomers answered %d, 503 %d, other %d of %d, first answered at %s" % (
            newcomer_summary["answered"], newcomer_summary["limit_503"],
            newcomer_summary["seconds"] - newcomer_summary["answered"] - newcomer_summary["limit_503"],
            newcomer_summary["seconds"],
            "-" if newcomer_summary["first_answered_s"] is None else "+%d s" % newcomer_summary["first_answered_s"])))

    await stop_relay(relay)
    drainer.cancel()
    server.close()
    await stand_in.close_all()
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
             "--seconds", str(args.seconds),
             "--cap-ports", "%d:%d" % tuple(args.ports), "--answer-version", args.answer_version,
             "--reset-checks", ",".join("%g" % c for c in args.reset_checks)]
    if args.connections is not None:
        inner += ["--connections", str(args.connections)]
    if args.cap is not None:
        inner += ["--cap", str(args.cap)]
    if args.newcomers:
        inner += ["--newcomers"]
    return run_namespaced(inner, {"row": row})


def run_namespaced(inner, failed):
    """Runs the command `inner` under `unshare -n` with the loopback interface
    up, passing its output on; returns the summary it prints on its "RESULT "
    line, or `failed` with the error when it printed none."""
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
        summary = dict(failed, error="no result (exit %s)" % proc.returncode)
    return summary


def format_table(head, lines):
    widths = [max(len(h), *(len(r[i]) for r in lines)) for i, h in enumerate(head)]
    fmt = " | ".join("%%-%ds" % w for w in widths)
    out = [fmt % tuple(head), "-+-".join("-" * w for w in widths)]
    out += [fmt % tuple(r) for r in lines]
    return "\n".join(out)


def reset_table(summaries):
    head = ["row", "conns", "relay fds before", "at reset: stand-in open / relay fds"]
    checks = []
    for s in summaries:
        for p in s.get("checks", []):
            if p["after_s"] not in checks:
                checks.append(p["after_s"])
    head += ["+%gs: stand-in open / relay fds" % c for c in checks]
    with_newcomers = any(s.get("newcomers") for s in summaries)
    if with_newcomers:
        head += ["newcomers answered/503/other of", "first answered at (s after resets)"]
    lines = []
    for s in summaries:
        if "error" in s:
            lines.append([s["row"], "ERROR", s["error"]] + [""] * (len(head) - 3))
            continue
        by = {p["after_s"]: p for p in s["checks"]}
        lines.append([s["row"], str(s["connections"]), str(s["relay_fds_before"]),
                      "%d / %d" % (s["at_reset"]["stand_in_open"], s["at_reset"]["relay_fds"])] +
                     ["%d / %d" % (by[c]["stand_in_open"], by[c]["relay_fds"]) if c in by else "-"
                      for c in checks])
        if with_newcomers:
            nc = s.get("newcomers")
            if nc:
                other = sum(v for k, v in nc["counts"].items() if k not in ("answered", "503"))
                lines[-1] += ["%d/%d/%d of %d" % (nc["answered"], nc["limit_503"], other, nc["seconds"]),
                              "-" if nc["first_answered_s"] is None else str(nc["first_answered_s"])]
            else:
                lines[-1] += ["-", "-"]
    return format_table(head, lines)


TABLE_NOTES = """\
relay fds: the relay's open descriptors before the row connections / once they are set up / at the end
  of the newcomer phase; then at t = 10, 20, 30 s of it (before that second's newcomer)
relay's side at end: the relay's sockets of the row connections in the kernel's TCP table, held by the
  relay / let go (closed by the relay) / gone
open at S+2 s: row connections that had seen neither an end of stream nor a reset (client side) S + 2 s
  after the first newcomer (42 s by default) / the relay's side of the row connections still held by it
saw EOF or reset: row connections that saw an end of stream or a reset (client side; an end of stream
  alone does not mean the relay let go)
probe: of those that saw an end of stream, at the very end: closed fully (ECONNRESET/EPIPE) / held"""


def table(summaries, seconds, connections):
    head = ["row", "answered/of", "first answered at (s)", "503", "other outcomes",
            "relay fds before/set up/end", "relay fds t=10/20/30", "open at S+2 s (client/relay held)",
            "relay's side at end (held/let go/gone)", "saw EOF or reset", "probe (closed fully/held)"]
    lines = []
    for s in summaries:
        if "error" in s:
            lines.append([s["row"], "ERROR", s["error"]] + [""] * (len(head) - 3))
            continue
        others = {k: v for k, v in s["counts"].items() if v and k not in ("answered", "503")}
        every = dict((k, v) for k, v in s["relay_fds_every"])
        side = s["relay_side_end"]
        probe = s["row_probe"] or {}
        lines.append([
            s["row"],
            "%d/%d" % (s["answered"], s["seconds"]),
            "-" if s["first_answered_s"] is None else str(s["first_answered_s"]),
            str(s["limit_503"]),
            tally_text(others) if others else "-",
            "%d/%d/%d" % (s["relay_fds_before"], s["relay_fds_setup"], s["relay_fds_end"]),
            "/".join(str(every.get(t, "-")) for t in (10, 20, 30)),
            "%d/%s" % (s["row_open_at"]["client_open"],
                       s["row_open_at"]["relay_side"]["held"] if s["row_open_at"]["relay_side"] else "?"),
            "%d/%d/%d" % (side["held"], side["let go"], side["gone"]) if side else "?",
            "%d/%d" % (s["row_ended_end"], s["connections"]),
            "%d/%d" % (probe.get("closed fully", 0), sum(v for k, v in probe.items() if k.startswith("held")))
            if probe else "-",
        ])
    return format_table(head, lines) + "\n" + TABLE_NOTES


def parse_checks(text):
    try:
        checks = [float(t) for t in text.split(",") if t.strip()]
    except ValueError:
        checks = []
    if not checks or any(c < 0 for c in checks) or checks != sorted(checks):
        raise argparse.ArgumentTypeError("seconds in rising order, e.g. 10,40,70")
    return checks


def parse_rows(text):
    rows = [t.strip() for t in text.split(",") if t.strip()]
    bad = [r for r in rows if r not in ROWS]
    if not rows or bad:
        raise argparse.ArgumentTypeError("rows from: %s" % ", ".join(ROWS))
    return rows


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
    p.add_argument("--rows", type=parse_rows, metavar="ROW,ROW,...",
                   help="these rows in turn, then a table")
    p.add_argument("-n", "--connections", type=int, default=None,
                   help="row connections (default %d; %d for %s)" % (
                       ROW_CONNECTIONS, RESET_ROW_CONNECTIONS, RESET_ROW))
    p.add_argument("--reset-checks", type=parse_checks, default=[10.0, 40.0, 70.0], metavar="S,S,...",
                   help="%s: seconds after the resets to look (default 10,40,70)" % RESET_ROW)
    p.add_argument("-s", "--seconds", type=int, default=40, help="seconds of newcomers, one a second (default 40)")
    p.add_argument("--cap", type=int, default=None, metavar="C",
                   help="the relay's connection cap (default: its built-in one)")
    p.add_argument("--newcomers", action="store_true",
                   help="%s: also send newcomers, one a second for S seconds from the last reset" % RESET_ROW)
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
    if sum(bool(x) for x in (args.all, args.rows, args.row)) != 1:
        p.error("name one row, or give --all or --rows")
    if args.cap is not None and args.cap < 1:
        p.error("--cap wants 1 or more")

    if args.all or args.rows:
        t = time.monotonic()
        summaries = []
        for row in (ROWS if args.all else args.rows):
            summaries.append(run_in_netns(args, row))
            print(flush=True)
        total = time.monotonic() - t
        newcomer_rows = [s for s in summaries if s["row"] != RESET_ROW]
        reset_rows = [s for s in summaries if s["row"] == RESET_ROW]
        print("relay: %s (%s)" % (args.relay, "built-in cap" if args.cap is None else "cap %d" % args.cap))
        if newcomer_rows:
            print("%d row connections | %d newcomers (one a second) per row" % (
                args.connections or ROW_CONNECTIONS, args.seconds))
            print(table(newcomer_rows, args.seconds, args.connections))
        if reset_rows:
            if newcomer_rows:
                print()
            print("%s: pipelining connections reset once their sends were blocked %g s; "
                  "stand-in connections still open and relay descriptors after the resets" % (
                      RESET_ROW, PIPELINE_STALL))
            print(reset_table(reset_rows))
        print("total time: %.0f s (%.1f min)" % (total, total / 60))
        return 0

    if args.connections is None:
        args.connections = RESET_ROW_CONNECTIONS if args.row == RESET_ROW else ROW_CONNECTIONS

    if not args.inside and not args.no_netns:
        s = run_in_netns(args, args.row)
        return 0 if "error" not in s else 1

    if args.inside and args.parent_netns and netns_inode() == args.parent_netns:
        print("not in a network namespace of its own; refusing to run", file=sys.stderr)
        return 1
    summary = asyncio.run(measure_reset(args) if args.row == RESET_ROW else measure(args))
    if args.inside:
        print("RESULT " + json.dumps(summary), flush=True)
    return 0 if "error" not in summary else 1


if __name__ == "__main__":
    sys.exit(main())
