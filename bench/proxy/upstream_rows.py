#!/usr/bin/env python3
"""What a client gets through the relay when the model server behind it reads
slowly, answers late or resets, while the relay's connection cap is pressed.

    upstream_rows.py RELAY ROW [--runs N] [--cap C] [--cap-ports L:U] [row options]
    upstream_rows.py RELAY --rows ROW,ROW,... [...]

RELAY is a proxy_bench_relay binary (started as `RELAY L U`, or `RELAY L U 0 C`
with a cap C, as in cap_rows.py). Each run happens in a network namespace of
its own (the script runs itself again under `unshare -n` with the loopback
interface up; this needs root), with its own relay on 127.0.0.1:L and its own
server on 127.0.0.1:U, both started by the run. A row is a few runs; at the
end the script prints one table per row, one line per run. A "direct" run
leaves the relay out: the client connects to the server itself, to show what
the same client gets from the server alone.

Two kinds of server stand behind the relay. The stand-in of cap_rows.py
(framing as net/http frames it) serves the rows that are about requests; the
rows about what a server does with its socket use a scripted server of their
own, which reads and writes the socket itself (nothing it did not ask for is
taken from the kernel), so a slow reader stays slow and a reset comes exactly
when the row says.

Newcomers send the request of cap_rows.py

    POST /api/generate HTTP/1.1 / Host: x / Content-Length: 2 / {}

and are sorted as there (answered, 503, reset, closed, nothing, other,
connect-failed); a scripted server answers them at once with a 200 (as the
stand-in does, with a Content-Length).

Rows:
  slow-upstream-body         one run, relay cap 4 (--cap). The measured
                             client sends POST /upload with Content-Length
                             1000000 (--body-bytes) and its body, head and body
                             in one send, as fast as the sockets take them.
                             The server reads every connection at 1 KiB/s
                             (one recv of 1024 bytes a second, --read-rate),
                             answers the upload once its body is whole (200,
                             a small JSON body with the bytes it read), never
                             answers GET /hold and answers anything else at
                             once. Right after the upload has gone into the
                             client's socket, C - 1 connections send
                             GET /hold (whole requests that wait, holding the
                             rest of the cap); from 10 s on, one newcomer
                             every 10 s (each waits 5 s) until the run ends.
                             Reports what the measured client got: the whole
                             answer at N s (and whether the server read the
                             body intact), or an end of stream or a reset
                             with no answer at N s; the body bytes the server
                             read and when; the newcomers' outcomes. Every
                             30 s it prints where the upload's bytes are: the
                             send and receive queues of the four sockets on
                             its way (/proc/net/tcp). With the default body it
                             takes about 17 minutes.
  reset-after-long-answer    relay cap 4 (--cap); three runs with newcomers
                             (--runs), then one without (--control-runs). Three
                             connections send GET /hold (never answered,
                             holding three slots); the fourth sends GET /big,
                             which the server answers with 16 MiB and a
                             Content-Length, waits until its socket's every
                             byte is acknowledged (SIOCOUTQ is 0), then resets
                             (SO_LINGER {1, 0}, close). The fourth reads at
                             about 15 MB/s up to an end of stream or a reset,
                             while two tasks send newcomers one after another
                             (each waits for its outcome) from its request
                             on, until 1 s after its end. Reports the body
                             bytes read of 16,777,216 and how the stream
                             ended (end of stream / ECONNRESET) at N s, when
                             the server reset, and the newcomers answered /
                             503 / other, and when the first answered one
                             got its answer, from the end of the fourth's
                             stream (negative: before it).
  reset-http10               three runs through the relay, then three direct
                             (--runs, --no-direct). The client sets SO_RCVBUF
                             16384 before it connects (the kernel doubles it
                             and reports 32768), sends
                             GET /long HTTP/1.0 / Host: x, and reads as fast
                             as it can up to an end of stream or a reset. The
                             server answers "HTTP/1.0 200 OK" with 2,000,000
                             bytes and no length (the body ends with the
                             connection), waits until every byte is
                             acknowledged, then resets. Reports the body bytes
                             read of 2,000,000 and how the stream ended.
  reset-http10-go            as reset-http10, with the stand-in behind the
                             relay, closing with unread request bytes as the
                             kernel does (a reset). The client (SO_RCVBUF
                             16384) sends GET /long HTTP/1.0 and, in the same
                             write, GET /api/tags HTTP/1.0, then reads slowly
                             (4 KiB every 10 ms). The stand-in answers the
                             first with 2,000,000 bytes and a Content-Length,
                             then, the second request unread, resets once
                             the answer is all in its kernel. Reports the
                             body bytes read of 2,000,000, any more bytes, and
                             how the stream ended.
  chunk-size-trailing-space  one run, the relay's built-in cap (or --cap),
                             512 connections (--connections), the stand-in
                             answering every request 30 s after it is whole.
                             Each connection sends in one write a chunked
                             POST /api/generate whose chunk-size line is
                             "2 " (a trailing space, which the stand-in
                             accepts as net/http does), the body "{}" and the
                             last chunk "0" with its blank line, then waits
                             for the answer (up to 50 s) and closes once it
                             has it. Newcomers, which
                             wait as long for their answers (40 s), go out one
                             every 4 s from 4 s after the last row request
                             to --seconds (40). Reports how many of the 512
                             got their answer and when the others ended, and
                             what each newcomer got.

Python 3 standard library only; cap_rows.py must be beside it.
"""

import argparse
import asyncio
import fcntl
import json
import os
import re
import socket
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cap_rows  # noqa: E402
from cap_rows import (STAND_IN_MARK, StandIn, answer_for, format_table, netns_inode,  # noqa: E402
                      newcomer, raise_nofile, relay_fds, say, stop_relay, tally, tally_text)

ROWS = [
    "slow-upstream-body",
    "reset-after-long-answer",
    "reset-http10",
    "reset-http10-go",
    "chunk-size-trailing-space",
]

# slow-upstream-body
SLOW_BODY = 1000000          # the upload's body
SLOW_RATE = 1024             # bytes the server reads a second
SLOW_CAP = 4
SLOW_NEWCOMER_EVERY = 10.0
SLOW_LOOK_EVERY = 30.0
# reset-after-long-answer
BIG = 16 * 1024 * 1024
BIG_READ_RATE = 15e6         # bytes a second the fourth connection reads
BIG_CAP = 4
BIG_NEWCOMER_TASKS = 2
# reset-http10, reset-http10-go
HTTP10_BODY = 2000000
SMALL_RCVBUF = 16384
SLOW_READ = (4096, 0.010)    # reset-http10-go: bytes per read, seconds between reads
# chunk-size-trailing-space
CHUNK_DELAY = 30.0           # the stand-in's answer delay
CHUNK_EVERY = 4.0
CHUNK_CONNECTIONS = 512
CHUNK_REQUEST = (b"POST /api/generate HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                 b"2 \r\n{}\r\n0\r\n\r\n")

HOLD_REQUEST = b"GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"


# --------------------------------------------------------------------------
# Sockets and the relay
# --------------------------------------------------------------------------

def client_socket(rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf is not None:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.setblocking(False)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def unacked(sock):
    """Bytes in the socket's send queue not yet acknowledged (SIOCOUTQ,
    which is TIOCOUTQ on Linux)."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0]


def reset_close(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def ending_text(how):
    return {"eof": "end of stream", "reset": "ECONNRESET", "time": "nothing more (time)",
            "connect-failed": "connect failed"}.get(how, how)


async def start_relay(relay_path, listen_port, upstream_port, cap, tag):
    """Starts the relay; returns it (a process) once it says ready, or None."""
    started = await cap_rows.launch_relay(relay_path, listen_port, upstream_port, cap, tag)
    if started is None:
        return None
    relay, relay.drainer = started
    return relay


async def start_server_and_relay(args, server, cap, tag):
    """Starts a scripted server running server.handle and the relay in front of
    it; returns (scripted server, relay) half a second after the relay is
    ready, or None (with the server stopped) when it is not."""
    listen_port, upstream_port = args.ports
    scripted = ScriptedServer(upstream_port, server.handle)
    await scripted.start()
    relay = await start_relay(args.relay, listen_port, upstream_port, cap, tag)
    if relay is None:
        await scripted.stop()
        return None
    await asyncio.sleep(0.5)
    return scripted, relay


async def end_relay(relay):
    if relay is not None:
        await stop_relay(relay)
        relay.drainer.cancel()


class ScriptedServer:
    """A server that reads and writes its sockets itself, one task per
    connection running `handler(sock, peer)`."""

    def __init__(self, port, handler):
        self.port = port
        self.handler = handler
        self.listener = None
        self.tasks = set()
        self.socks = set()
        self.accepted = 0

    async def start(self):
        ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        ls.bind(("127.0.0.1", self.port))
        ls.listen(4096)
        ls.setblocking(False)
        self.listener = ls
        self.acceptor = asyncio.create_task(self.accept_loop())

    async def accept_loop(self):
        loop = asyncio.get_running_loop()
        while True:
            sock, peer = await loop.sock_accept(self.listener)
            sock.setblocking(False)
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.accepted += 1
            self.socks.add(sock)
            t = asyncio.create_task(self.run(sock, peer))
            self.tasks.add(t)
            t.add_done_callback(self.tasks.discard)

    async def run(self, sock, peer):
        try:
            await self.handler(sock, peer)
        except (OSError, asyncio.IncompleteReadError):
            pass
        finally:
            self.socks.discard(sock)
            if sock.fileno() >= 0:
                sock.close()

    async def stop(self):
        self.acceptor.cancel()
        for t in list(self.tasks):
            t.cancel()
        await asyncio.sleep(0)
        for s in list(self.socks):
            if s.fileno() >= 0:
                s.close()
        self.listener.close()


def head_of(buf):
    """(method, target, headers {lower name: value}, head length) of a whole
    request head at the start of buf, or None while it is not whole."""
    end = buf.find(b"\r\n\r\n")
    if end < 0:
        return None
    lines = buf[:end].split(b"\r\n")
    parts = lines[0].split(b" ")
    method, target = (parts + [b"", b""])[:2]
    headers = {}
    for ln in lines[1:]:
        name, _, value = ln.partition(b":")
        headers[name.strip().lower()] = value.strip()
    return method, target, headers, end + 4


def small_answer(body, connection=None):
    head = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + STAND_IN_MARK +
            (b"Connection: " + connection + b"\r\n" if connection else b"") +
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n")
    return head + body


def answer_parts(buf):
    """(status line, head length, content length or None) of an answer whose
    head is whole, or None."""
    end = buf.find(b"\r\n\r\n")
    if end < 0:
        return None
    head = buf[:end]
    m = re.search(rb"\r\ncontent-length:[ \t]*([0-9]+)", head, re.I)
    return head.split(b"\r\n")[0], end + 4, int(m.group(1)) if m else None


def tcp_table():
    """This namespace's TCP sockets: {(local port, remote port): (tx queue,
    rx queue, held by a process)}."""
    out = {}
    try:
        with open("/proc/net/tcp") as f:
            next(f)
            for ln in f:
                parts = ln.split()
                lp = int(parts[1].split(":")[1], 16)
                rp = int(parts[2].split(":")[1], 16)
                tx, rx = (int(x, 16) for x in parts[4].split(":"))
                out[(lp, rp)] = (tx, rx, parts[9] != "0")
    except OSError:
        pass
    return out


# --------------------------------------------------------------------------
# slow-upstream-body
# --------------------------------------------------------------------------

class SlowServer:
    """Reads every connection at `rate` bytes a second; answers an upload
    once its body is whole, never answers GET /hold, answers anything else
    at once."""

    def __init__(self, rate, t0):
        self.rate = rate
        self.t0 = t0
        self.upload = None      # what happened to the upload
        self.requests = {}

    async def handle(self, sock, peer):
        loop = asyncio.get_running_loop()
        buf = b""
        while True:
            data = await loop.sock_recv(sock, self.rate)
            if not data:
                if self.upload is not None and self.upload.get("peer") == peer[1] and "whole_at" not in self.upload:
                    self.upload["ended_at"] = round(loop.time() - self.t0, 1)
                    self.upload["end"] = "end of stream"
                return
            buf += data
            head = head_of(buf)
            if head is not None and head[0] == b"POST" and head[1] == b"/upload":
                if self.upload is None:
                    self.upload = {"peer": peer[1], "length": int(head[2].get(b"content-length", b"0")),
                                   "first_at": round(loop.time() - self.t0, 1), "received": 0}
                up = self.upload
                up["received"] = len(buf) - head[3]
                if up["received"] >= up["length"]:
                    up["whole_at"] = round(loop.time() - self.t0, 1)
                    body = json.dumps({"received": up["received"]}).encode()
                    try:
                        await loop.sock_sendall(sock, small_answer(body))
                        up["answer"] = "written"
                    except OSError as e:
                        up["answer"] = "write failed: %s" % e.__class__.__name__
                    buf = buf[head[3] + up["length"]:]
                    head = None
            elif head is not None:
                key = "%s %s" % (head[0].decode("latin-1"), head[1].decode("latin-1"))
                self.requests[key] = self.requests.get(key, 0) + 1
                length = int(head[2].get(b"content-length", b"0") or 0)
                if head[1] == b"/hold":
                    buf = b""       # never answered; read on, for the end
                elif len(buf) >= head[3] + length:
                    await loop.sock_sendall(sock, small_answer(b'{"stand_in":true}'))
                    buf = buf[head[3] + length:]
                    continue        # a next request may be there already
            await asyncio.sleep(1.0)


async def read_answer(loop, sock, deadline):
    """Reads one answer with a Content-Length: (bytes, "whole" / "eof" /
    "reset" / "time")."""
    buf = b""
    while True:
        parts = answer_parts(buf)
        if parts and parts[2] is not None and len(buf) >= parts[1] + parts[2]:
            return buf, "whole"
        left = deadline - loop.time()
        if left <= 0:
            return buf, "time"
        try:
            chunk = await asyncio.wait_for(loop.sock_recv(sock, 65536), left)
        except asyncio.TimeoutError:
            return buf, "time"
        except OSError:
            return buf, "reset"
        if not chunk:
            return buf, "eof"
        buf += chunk


async def run_slow(args, tag):
    loop = asyncio.get_running_loop()
    listen_port, upstream_port = args.ports
    cap = args.cap if args.cap is not None else SLOW_CAP
    raise_nofile(8192)
    t0 = loop.time()
    server = SlowServer(args.read_rate, t0)
    started = await start_server_and_relay(args, server, cap, tag)
    if started is None:
        return {"error": "relay not ready"}
    scripted, relay = started
    say("[%s] relay cap %d, upload of %d bytes, server reading %d bytes/s, newcomers every %g s" % (
        tag, cap, args.body_bytes, args.read_rate, SLOW_NEWCOMER_EVERY))

    # The upload, head and body in one send.
    up = client_socket()
    await loop.sock_connect(up, ("127.0.0.1", listen_port))
    up_port = up.getsockname()[1]
    t_send = loop.time()
    server.t0 = t_send   # the server's seconds count from the upload's send too
    await loop.sock_sendall(up, b"POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                b"Content-Length: %d\r\n\r\n" % args.body_bytes + b"u" * args.body_bytes)
    sent_s = loop.time() - t_send
    say("[%s] upload in the client's socket after %.2f s" % (tag, sent_s))
    answer_task = asyncio.create_task(read_answer(
        loop, up, t_send + args.body_bytes / args.read_rate + 300))

    holds = []
    for _ in range(cap - 1):
        h = client_socket()
        await loop.sock_connect(h, ("127.0.0.1", listen_port))
        await loop.sock_sendall(h, HOLD_REQUEST)
        holds.append(h)
    await asyncio.sleep(0.3)
    say("[%s] %d GET /hold sent; relay descriptors %d" % (tag, len(holds), relay_fds(relay.pid)))

    results = []      # (second from the upload's send, outcome)
    stop = asyncio.Event()

    async def newcomers():
        tasks = []

        async def one(at):
            outcome, took, buf = await newcomer(loop, listen_port)
            results.append((at, outcome))

        k = 1
        while not stop.is_set():
            at = t_send + k * SLOW_NEWCOMER_EVERY
            try:
                await asyncio.wait_for(stop.wait(), max(0.0, at - loop.time()))
                break
            except asyncio.TimeoutError:
                pass
            tasks.append(asyncio.create_task(one(round(at - t_send))))
            k += 1
        await asyncio.gather(*tasks)

    sender = asyncio.create_task(newcomers())

    def where():
        """The upload's bytes on the way: client send queue, relay's receive
        queue, relay's send queue, server's receive queue."""
        table = tcp_table()
        c = table.get((up_port, listen_port))
        r_in = table.get((listen_port, up_port))
        peer = server.upload.get("peer") if server.upload else None
        r_out = table.get((peer, upstream_port)) if peer else None
        s_in = table.get((upstream_port, peer)) if peer else None
        f = lambda e, i: "-" if e is None else "%d" % e[i]
        return "client sendq %s | relay recvq %s | relay sendq %s%s | server recvq %s" % (
            f(c, 0), f(r_in, 1), f(r_out, 0),
            "" if r_out is None or r_out[2] else " (let go by the relay)", f(s_in, 1))

    # Until the upload's answer (or its end), then until the server has read
    # the body or seen its end.
    next_look = t_send + 1.0
    answer = None
    limit = t_send + args.body_bytes / args.read_rate + 300
    while loop.time() < limit:
        await asyncio.sleep(min(1.0, max(0.0, next_look - loop.time())))
        if answer is None and answer_task.done():
            answer = answer_task.result()
            answer_at = loop.time() - t_send
            say("[%s] +%.1fs the measured client: %s" % (tag, answer_at, answer[1]))
        if loop.time() >= next_look:
            next_look += SLOW_LOOK_EVERY
            got = server.upload["received"] if server.upload else 0
            say("[%s] +%5.1fs server read %d/%d of the body | %s | relay descriptors %d | newcomers %s" % (
                tag, loop.time() - t_send, got, args.body_bytes, where(), relay_fds(relay.pid),
                tally_text(tally([o for _, o in results]))))
        done_server = server.upload is not None and ("whole_at" in server.upload or "ended_at" in server.upload)
        if answer is not None and done_server:
            break
    if answer is None:
        answer = await answer_task
        answer_at = loop.time() - t_send
    stop.set()
    await sender

    buf, how = answer
    parts = answer_parts(buf)
    if how == "whole":
        body = buf[parts[1]:parts[1] + parts[2]]
        got = "whole answer (%s, body %s) at %.1f s" % (parts[0].decode("latin-1"), body.decode("latin-1"), answer_at)
    else:
        got = "%s, %s at %.1f s" % (
            ending_text(how), "no answer" if not buf else "%d bytes of an answer" % len(buf), answer_at)
    srv = dict(server.upload or {})
    srv.pop("peer", None)
    counts = tally([o for _, o in results])
    first = min((at for at, o in results if o == "answered"), default=None)
    say("[%s] newcomers (second from the upload's send, outcome): %s" % (
        tag, " ".join("%d:%s" % r for r in sorted(results))))
    say("[%s] server: %s | other requests %s" % (tag, json.dumps(srv), json.dumps(server.requests)))
    summary = {"cap": cap, "body": args.body_bytes, "rate": args.read_rate, "sent_s": round(sent_s, 2),
               "measured": got, "measured_how": how, "measured_at_s": round(answer_at, 1),
               "server": srv, "newcomers": counts, "first_answered_s": first,
               "relay_alive": relay.returncode is None}
    say("[%s] SUMMARY the measured client: %s | server read %s of %d%s | newcomers %s, first answered at %s" % (
        tag, got, srv.get("received", 0), args.body_bytes,
        ", whole at %s s, answer %s" % (srv["whole_at"], srv.get("answer")) if "whole_at" in srv else
        ", %s at %s s" % (srv.get("end"), srv.get("ended_at")),
        tally_text(counts), "-" if first is None else "+%d s" % first))
    up.close()
    for h in holds:
        h.close()
    await end_relay(relay)
    await scripted.stop()
    return summary


# --------------------------------------------------------------------------
# reset-after-long-answer
# --------------------------------------------------------------------------

class ResetServer:
    """Answers GET /big with BIG bytes and a Content-Length, then resets once
    every byte is acknowledged; GET /long (HTTP/1.0) with HTTP10_BODY bytes and
    no length, then the same; never answers GET /hold; answers anything else
    at once."""

    def __init__(self, t0):
        self.t0 = t0
        self.resets = []        # (target, second written, second acknowledged and reset)
        self.requests = {}
        self.payload = {b"/big": (b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + STAND_IN_MARK +
                                  b"Content-Length: %d\r\n\r\n" % BIG, BIG),
                        b"/long": (b"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n" +
                                   STAND_IN_MARK + b"\r\n", HTTP10_BODY)}

    async def handle(self, sock, peer):
        loop = asyncio.get_running_loop()
        buf = b""
        while True:
            data = await loop.sock_recv(sock, 65536)
            if not data:
                return
            buf += data
            while True:
                head = head_of(buf)
                if head is None:
                    break
                method, target, headers, n = head
                length = int(headers.get(b"content-length", b"0") or 0)
                if len(buf) < n + length:
                    break
                buf = buf[n + length:]
                key = "%s %s" % (method.decode("latin-1"), target.decode("latin-1"))
                self.requests[key] = self.requests.get(key, 0) + 1
                if target == b"/hold":
                    continue
                if target in self.payload:
                    head_bytes, size = self.payload[target]
                    await loop.sock_sendall(sock, head_bytes)
                    await loop.sock_sendall(sock, memoryview(b"b" * size))
                    written = loop.time() - self.t0
                    while unacked(sock) > 0:
                        await asyncio.sleep(0.002)
                    reset_at = loop.time() - self.t0
                    self.resets.append((target.decode(), round(written, 3), round(reset_at, 3)))
                    reset_close(sock)
                    return
                await loop.sock_sendall(sock, small_answer(b'{"stand_in":true}'))


async def read_paced(loop, sock, rate, chunk, deadline, pause=None):
    """Reads up to an end of stream, a reset or the deadline, `chunk` bytes a
    read, at `rate` bytes a second at most (or a `pause` after each read).
    Returns (bytes, head length or None, how it ended, second of the end)."""
    buf = bytearray()
    start = loop.time()
    how = "time"
    while True:
        left = deadline - loop.time()
        if left <= 0:
            break
        try:
            data = await asyncio.wait_for(loop.sock_recv(sock, chunk), left)
        except asyncio.TimeoutError:
            break
        except ConnectionResetError:
            how = "reset"
            break
        except OSError as e:
            how = "error %s" % e.__class__.__name__
            break
        if not data:
            how = "eof"
            break
        buf += data
        if pause is not None:
            await asyncio.sleep(pause)
        elif rate:
            ahead = len(buf) / rate - (loop.time() - start)
            if ahead > 0:
                await asyncio.sleep(ahead)
    parts = answer_parts(bytes(buf[:65536]))
    return bytes(buf), parts[1] if parts else None, how, loop.time()


async def run_big(args, tag, with_newcomers):
    loop = asyncio.get_running_loop()
    listen_port = args.ports[0]
    cap = args.cap if args.cap is not None else BIG_CAP
    raise_nofile(65536)
    t0 = loop.time()
    server = ResetServer(t0)
    started = await start_server_and_relay(args, server, cap, tag)
    if started is None:
        return {"error": "relay not ready"}
    scripted, relay = started
    holds = []
    for _ in range(cap - 1):
        h = client_socket()
        await loop.sock_connect(h, ("127.0.0.1", listen_port))
        await loop.sock_sendall(h, HOLD_REQUEST)
        holds.append(h)
    await asyncio.sleep(0.3)
    say("[%s] relay cap %d, %d GET /hold sent, %s" % (
        tag, cap, len(holds), "%d newcomer tasks" % BIG_NEWCOMER_TASKS if with_newcomers else "no newcomers"))

    s = client_socket()
    await loop.sock_connect(s, ("127.0.0.1", listen_port))
    t_req = loop.time()
    await loop.sock_sendall(s, b"GET /big HTTP/1.1\r\nHost: x\r\n\r\n")
    results = []      # (second from the request it went out, outcome, second its outcome came)
    stop = asyncio.Event()

    async def newcomer_loop():
        while not stop.is_set():
            at = loop.time() - t_req
            outcome, took, buf = await newcomer(loop, listen_port)
            results.append((round(at, 3), outcome, round(at + took, 3)))

    senders = [asyncio.create_task(newcomer_loop()) for _ in range(BIG_NEWCOMER_TASKS if with_newcomers else 0)]
    buf, head_len, how, t_end = await read_paced(loop, s, BIG_READ_RATE, 65536, t_req + 60)
    end_s = t_end - t_req
    await asyncio.sleep(1.0)
    stop.set()
    await asyncio.gather(*senders)
    body = len(buf) - head_len if head_len is not None else 0
    counts = tally([o for _, o, _ in results])
    first = min((done for _, o, done in results if o == "answered"), default=None)
    resets = [(t, round(w - (t_req - t0), 3), round(r - (t_req - t0), 3)) for t, w, r in server.resets]
    summary = {"newcomers_on": with_newcomers, "cap": cap, "body": body, "of": BIG, "how": how,
               "end_s": round(end_s, 3), "server_resets": resets, "newcomers": counts,
               "first_answered_from_end_s": None if first is None else round(first - end_s, 3),
               "server_requests": server.requests, "relay_alive": relay.returncode is None}
    say("[%s] SUMMARY body %d of %d, then %s at %.3f s | server wrote the answer at %s s, reset at %s s | "
        "newcomers %s | first answered %s | server requests %s" % (
            tag, body, BIG, ending_text(how), end_s,
            resets[0][1] if resets else "-", resets[0][2] if resets else "-",
            tally_text(counts) if with_newcomers else "none sent",
            "-" if first is None else "at %.3f s (%+.3f s from the end of the stream)" % (first, first - end_s),
            json.dumps(server.requests, sort_keys=True)))
    s.close()
    for h in holds:
        h.close()
    await end_relay(relay)
    await scripted.stop()
    return summary


# --------------------------------------------------------------------------
# reset-http10, reset-http10-go
# --------------------------------------------------------------------------

async def run_http10(args, tag, direct, go):
    loop = asyncio.get_running_loop()
    listen_port, upstream_port = args.ports
    t0 = loop.time()
    if go:
        stand_in = StandIn("1.1", reset_unread=True)
        server = await asyncio.start_server(stand_in.handle, "127.0.0.1", upstream_port,
                                            backlog=128, limit=1 << 20, reuse_address=True)
        scripted = None
    else:
        reset_server = ResetServer(t0)
        scripted = ScriptedServer(upstream_port, reset_server.handle)
        await scripted.start()
    relay = None
    if not direct:
        relay = await start_relay(args.relay, listen_port, upstream_port, args.cap, tag)
        if relay is None:
            return {"error": "relay not ready"}
        await asyncio.sleep(0.3)
    port = upstream_port if direct else listen_port
    s = client_socket(rcvbuf=SMALL_RCVBUF)
    await loop.sock_connect(s, ("127.0.0.1", port))
    rcvbuf = s.getsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF)
    t_req = loop.time()
    if go:
        await loop.sock_sendall(s, b"GET /long HTTP/1.0\r\nHost: x\r\n\r\nGET /api/tags HTTP/1.0\r\nHost: x\r\n\r\n")
        buf, head_len, how, t_end = await read_paced(loop, s, None, SLOW_READ[0], t_req + 120, pause=SLOW_READ[1])
        want = cap_rows.LONG_BODY
    else:
        await loop.sock_sendall(s, b"GET /long HTTP/1.0\r\nHost: x\r\n\r\n")
        buf, head_len, how, t_end = await read_paced(loop, s, None, 65536, t_req + 60)
        want = HTTP10_BODY
    body = len(buf) - head_len if head_len is not None else 0
    more = max(0, body - want)
    summary = {"path": "direct" if direct else "relay", "body": min(body, want), "of": want, "more": more,
               "how": how, "end_s": round(t_end - t_req, 3), "rcvbuf": rcvbuf,
               "status": buf[:buf.find(b"\r\n")].decode("latin-1") if buf else "",
               "server_resets": stand_in.resets if go else len(reset_server.resets)}
    say("[%s] SUMMARY %s: body %d of %d%s, then %s at %.3f s | status line %r | the server reset %d time(s) | "
        "SO_RCVBUF %d" % (
            tag, summary["path"], summary["body"], want, " and %d bytes more" % more if more else "",
            ending_text(how), t_end - t_req, summary["status"], summary["server_resets"], rcvbuf))
    s.close()
    await end_relay(relay)
    if go:
        server.close()
        await stand_in.close_all()
    else:
        await scripted.stop()
    return summary


# --------------------------------------------------------------------------
# chunk-size-trailing-space
# --------------------------------------------------------------------------

async def run_chunk(args, tag):
    loop = asyncio.get_running_loop()
    listen_port, upstream_port = args.ports
    n = args.connections or CHUNK_CONNECTIONS
    raise_nofile(max(8192, 4 * n + 512))
    stand_in = StandIn("1.1", answer_delay=CHUNK_DELAY)
    server = await asyncio.start_server(stand_in.handle, "127.0.0.1", upstream_port,
                                        backlog=4096, limit=1 << 20, reuse_address=True)
    relay = await start_relay(args.relay, listen_port, upstream_port, args.cap, tag)
    if relay is None:
        server.close()
        return {"error": "relay not ready"}
    await asyncio.sleep(0.5)
    fds_before = relay_fds(relay.pid)
    want = answer_for(b"POST", b"/api/generate")
    gate = asyncio.Semaphore(64)
    outcomes = [None] * n
    t_start = loop.time()
    sent = [None] * n

    async def row_conn(i):
        s = client_socket()
        try:
            async with gate:
                try:
                    await asyncio.wait_for(loop.sock_connect(s, ("127.0.0.1", listen_port)), 10)
                    await loop.sock_sendall(s, CHUNK_REQUEST)
                except (OSError, asyncio.TimeoutError):
                    outcomes[i] = ("connect-failed", 0.0)
                    sent[i] = False
                    return
                sent[i] = loop.time()
            buf, how = await read_answer(loop, s, t_start + CHUNK_DELAY + 20)
            if how == "whole":
                how = "answered" if buf == want else "answer differs"
            elif buf.startswith(b"HTTP/1.1 503"):
                how = "503"
            outcomes[i] = (how, loop.time())
        finally:
            s.close()

    rows = [asyncio.create_task(row_conn(i)) for i in range(n)]
    while any(x is None for x in sent) and not all(r.done() for r in rows):
        await asyncio.sleep(0.01)
    t0 = max((x for x in sent if x), default=loop.time())
    say("[%s] %d chunked POSTs sent in %.2f s | relay descriptors %d (before %d) | stand-in open %d" % (
        tag, sum(bool(x) for x in sent), t0 - t_start, relay_fds(relay.pid), fds_before, stand_in.open))

    results = []

    async def one(k, at):
        outcome, took, buf = await newcomer(loop, listen_port, wait=CHUNK_DELAY + 10)
        results.append((k, at, outcome, round(took, 1)))

    tasks = []
    k = 1
    while k * CHUNK_EVERY <= args.seconds:
        at = t0 + k * CHUNK_EVERY
        await asyncio.sleep(max(0.0, at - loop.time()))
        ended = sum(1 for o in outcomes if o is not None and o[0] not in ("answered",))
        tasks.append(asyncio.create_task(one(k, round(at - t0))))
        say("[%s] +%2ds newcomer #%d sent | row connections ended without their answer so far %d | "
            "relay descriptors %d | stand-in open %d" % (
                tag, at - t0, k, ended, relay_fds(relay.pid), stand_in.open))
        k += 1
    await asyncio.gather(*rows)
    await asyncio.gather(*tasks)
    how = {}
    for o in outcomes:
        how[o[0]] = how.get(o[0], 0) + 1
    cut_at = sorted(round(o[1] - t0, 1) for o in outcomes if o[0] not in ("answered", "connect-failed"))
    results.sort()
    summary = {"connections": n, "answered": how.get("answered", 0), "row_outcomes": how, "cut_at_s": cut_at,
               "newcomers": [{"k": k, "at_s": at, "outcome": o, "took_s": took} for k, at, o, took in results],
               "newcomer_counts": tally([r[2] for r in results]),
               "stand_in_requests": stand_in.requests, "stand_in_errors": stand_in.errors,
               "relay_alive": relay.returncode is None}
    say("[%s] row connections that ended without their answer, second from the last request sent: %s" % (
        tag, " ".join("%g" % x for x in cut_at) or "-"))
    say("[%s] newcomers (second, outcome, took): %s" % (
        tag, " | ".join("+%ds %s %.1fs" % (at, o, took) for k, at, o, took in results)))
    say("[%s] stand-in requests %s%s" % (tag, json.dumps(stand_in.requests, sort_keys=True),
                                         " refusals %s" % json.dumps(stand_in.errors) if stand_in.errors else ""))
    say("[%s] SUMMARY %d of %d answered (%s) | newcomers %s" % (
        tag, summary["answered"], n, tally_text(how), tally_text(summary["newcomer_counts"])))
    await end_relay(relay)
    server.close()
    await stand_in.close_all()
    return summary


# --------------------------------------------------------------------------
# Runs, namespaces, tables, the command line
# --------------------------------------------------------------------------

def plan(args, row):
    """The runs of a row: a list of kinds."""
    if row == "slow-upstream-body":
        return ["relay"] * (args.runs or 1)
    if row == "reset-after-long-answer":
        return ["newcomers"] * (args.runs or 3) + ["control"] * args.control_runs
    if row in ("reset-http10", "reset-http10-go"):
        return ["relay"] * (args.runs or 3) + ([] if args.no_direct else ["direct"] * (args.runs or 3))
    if row == "chunk-size-trailing-space":
        return ["relay"] * (args.runs or 1)
    raise ValueError(row)


async def run_one(args):
    tag = "%s %s #%d" % (args.row, args.kind, args.index)
    if args.row == "slow-upstream-body":
        s = await run_slow(args, tag)
    elif args.row == "reset-after-long-answer":
        s = await run_big(args, tag, args.kind == "newcomers")
    elif args.row in ("reset-http10", "reset-http10-go"):
        s = await run_http10(args, tag, args.kind == "direct", args.row == "reset-http10-go")
    else:
        s = await run_chunk(args, tag)
    s.update({"row": args.row, "kind": args.kind, "index": args.index})
    return s


def run_in_netns(args, row, kind, index):
    me = os.path.abspath(__file__)
    inner = [sys.executable, me, args.relay, row, "--inside", "--parent-netns", str(netns_inode()),
             "--kind", kind, "--index", str(index), "--cap-ports", "%d:%d" % tuple(args.ports),
             "--seconds", str(args.seconds), "--body-bytes", str(args.body_bytes),
             "--read-rate", str(args.read_rate)]
    if args.cap is not None:
        inner += ["--cap", str(args.cap)]
    if args.connections is not None:
        inner += ["--connections", str(args.connections)]
    return cap_rows.run_namespaced(inner, {"row": row, "kind": kind, "index": index})


def row_table(row, runs):
    if row == "slow-upstream-body":
        head = ["run", "cap", "upload in the client's socket after (s)", "the measured client got",
                "server read (of)", "server: body whole at / end at (s)", "server's answer",
                "newcomers answered/503/other", "first answered at (s)"]
    elif row == "reset-after-long-answer":
        head = ["run", "newcomers", "body bytes of 16,777,216", "ended", "at (s)", "server reset at (s)",
                "newcomers answered/503/other", "first answered, from the end (s)"]
    elif row in ("reset-http10", "reset-http10-go"):
        head = ["run", "path", "body bytes read (of)", "then", "at (s)", "server resets"]
    else:
        head = ["run", "row connections answered (of)", "ended without their answer",
                "cut at (s from the last request)", "newcomers (s: outcome)"]
    lines = []
    for s in runs:
        name = "%s #%d" % (s["kind"], s["index"])
        if "error" in s:
            lines.append([name, "ERROR " + s["error"]] + [""] * (len(head) - 2))
            continue
        if row == "slow-upstream-body":
            srv = s["server"]
            nc = s["newcomers"]
            other = sum(v for k, v in nc.items() if k not in ("answered", "503"))
            lines.append([name, str(s["cap"]), "%.2f" % s["sent_s"], s["measured"],
                          "%s (%d)" % (srv.get("received", 0), s["body"]),
                          str(srv.get("whole_at", "-")) + " / " + str(srv.get("ended_at", "-")),
                          srv.get("answer", "-"), "%d/%d/%d" % (nc.get("answered", 0), nc.get("503", 0), other),
                          "-" if s["first_answered_s"] is None else str(s["first_answered_s"])])
        elif row == "reset-after-long-answer":
            nc = s["newcomers"]
            other = {k: v for k, v in nc.items() if v and k not in ("answered", "503")}
            r = s["server_resets"]
            lines.append([name, "yes" if s["newcomers_on"] else "no", "{:,}".format(s["body"]),
                          ending_text(s["how"]), "%.3f" % s["end_s"], "%.3f" % r[0][2] if r else "-",
                          "%d/%d/%d%s" % (nc.get("answered", 0), nc.get("503", 0), sum(other.values()),
                                          " (%s)" % tally_text(other) if other else "")
                          if s["newcomers_on"] else "-",
                          "-" if s["first_answered_from_end_s"] is None else "%+.3f" % s["first_answered_from_end_s"]])
        elif row in ("reset-http10", "reset-http10-go"):
            lines.append([name, s["path"], "{:,} ({:,}){}".format(s["body"], s["of"],
                                                                   " +%d more" % s["more"] if s["more"] else ""),
                          ending_text(s["how"]), "%.3f" % s["end_s"], str(s["server_resets"])])
        else:
            ended = {k: v for k, v in s["row_outcomes"].items() if k != "answered"}
            lines.append([name, "%d (%d)" % (s["answered"], s["connections"]), tally_text(ended) if ended else "-",
                          " ".join("%g" % x for x in s["cut_at_s"][:12]) +
                          (" ..." if len(s["cut_at_s"]) > 12 else "") or "-",
                          " ".join("%d:%s" % (x["at_s"], x["outcome"]) for x in s["newcomers"])])
    return format_table(head, lines)


def parse_ports(text):
    m = re.fullmatch(r"(\d+)[:,](\d+)", text)
    if not m:
        raise argparse.ArgumentTypeError("LISTEN:UPSTREAM, e.g. 11430:11434")
    return [int(m.group(1)), int(m.group(2))]


def parse_rows(text):
    rows = [t.strip() for t in text.split(",") if t.strip()]
    if not rows or any(r not in ROWS for r in rows):
        raise argparse.ArgumentTypeError("rows from: %s" % ", ".join(ROWS))
    return rows


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("relay", help="the relay binary (proxy_bench_relay)")
    p.add_argument("row", nargs="?", choices=ROWS, help="the row to measure (or --rows)")
    p.add_argument("--rows", type=parse_rows, metavar="ROW,ROW,...", help="these rows in turn")
    p.add_argument("--runs", type=int, default=None,
                   help="runs of the row (default 1, or 3 for the reset rows; direct runs as many)")
    p.add_argument("--control-runs", type=int, default=1,
                   help="reset-after-long-answer: runs without newcomers after the others (default 1)")
    p.add_argument("--no-direct", action="store_true", help="reset-http10 rows: no direct runs")
    p.add_argument("--cap", type=int, default=None, metavar="C",
                   help="the relay's connection cap (default 4 for slow-upstream-body and "
                        "reset-after-long-answer, else the built-in one)")
    p.add_argument("-n", "--connections", type=int, default=None,
                   help="chunk-size-trailing-space: row connections (default %d)" % CHUNK_CONNECTIONS)
    p.add_argument("-s", "--seconds", type=int, default=40,
                   help="chunk-size-trailing-space: newcomers one every %g s up to this second (default 40)" %
                        CHUNK_EVERY)
    p.add_argument("--body-bytes", type=int, default=SLOW_BODY,
                   help="slow-upstream-body: the upload's body (default %d)" % SLOW_BODY)
    p.add_argument("--read-rate", type=int, default=SLOW_RATE,
                   help="slow-upstream-body: bytes the server reads a second (default %d)" % SLOW_RATE)
    p.add_argument("--cap-ports", dest="ports", type=parse_ports, default=[11430, 11434],
                   metavar="LISTEN:UPSTREAM", help="relay and server ports (default 11430:11434)")
    p.add_argument("--no-netns", action="store_true",
                   help="run one run here (already in a network namespace of its own)")
    p.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--parent-netns", type=int, default=0, help=argparse.SUPPRESS)
    p.add_argument("--kind", default=None, help=argparse.SUPPRESS)
    p.add_argument("--index", type=int, default=1, help=argparse.SUPPRESS)
    args = p.parse_args()
    args.relay = os.path.abspath(args.relay)
    if not os.access(args.relay, os.X_OK):
        p.error("not an executable: %s" % args.relay)
    if bool(args.rows) == bool(args.row):
        p.error("name one row, or give --rows")
    if args.cap is not None and args.cap < 2:
        p.error("--cap wants 2 or more")

    if args.inside or args.no_netns:
        if args.inside and args.parent_netns and netns_inode() == args.parent_netns:
            print("not in a network namespace of its own; refusing to run", file=sys.stderr)
            return 1
        if args.kind is None:
            args.kind = plan(args, args.row)[0]
        summary = asyncio.run(run_one(args))
        if args.inside:
            print("RESULT " + json.dumps(summary), flush=True)
        else:
            print(row_table(args.row, [summary]))
        return 0 if "error" not in summary else 1

    t = time.monotonic()
    tables = []
    for row in (args.rows or [args.row]):
        runs = []
        counts = {}
        for kind in plan(args, row):
            counts[kind] = counts.get(kind, 0) + 1
            runs.append(run_in_netns(args, row, kind, counts[kind]))
            print(flush=True)
        tables.append((row, runs))
    print("relay: %s" % args.relay)
    for row, runs in tables:
        print("%s:" % row)
        print(row_table(row, runs))
        print()
    total = time.monotonic() - t
    print("total time: %.0f s (%.1f min)" % (total, total / 60))
    return 0


if __name__ == "__main__":
    sys.exit(main())
