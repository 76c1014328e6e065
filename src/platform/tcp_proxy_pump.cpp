// The relay loop's work on a connection: the first read, the upstream
// connect, pumping bytes both ways, salvage after a failure, the failsafe
// reply and the closes that linger.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/tcp_proxy_loop.h"

namespace vigil {

namespace {

std::string errorText(int err) { return std::strerror(err); }

// How often a client's acknowledgements are asked for while its reset waits
// on them: soon at first, then less often for a client slow to take them.
constexpr std::chrono::milliseconds kAckPoll{50};
constexpr std::chrono::milliseconds kAckPollMax{1000};

void setNoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// A numeric IPv4 or IPv6 address and a port; the address's length, 0 when
// the host is no numeric address.
socklen_t numericAddress(const std::string& host, std::uint16_t port, sockaddr_storage& addr) {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (::inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        return sizeof(sockaddr_in);
    }
    if (::inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------------- dispatching

void TcpProxyEngine::Loop::connEvent(Handle* h, std::uint32_t ev) {
    Conn* c = h->conn;
    if (c->dead) return;
    const bool isClient = h->kind == Handle::Client;
    Conn::Side& side = isClient ? c->client : c->upstream;
    if (side.fd < 0) return;  // that side was closed earlier in this batch
    if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) side.readable = true;
    if (ev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) side.writable = true;
    if ((ev & EPOLLERR) && c->phase == Conn::Pumping) {
        // A reset: what the side still holds is passed on before it closes.
        breakSide(c, isClient);
        noteHeld(c);
        return;
    }
    if ((ev & EPOLLERR) && isClient && c->phase == Conn::Connecting) {
        closeConn(c);  // the client is gone before the upstream answered
        return;
    }
    progress(c);
}

void TcpProxyEngine::Loop::progress(Conn* c) {
    switch (c->phase) {
    case Conn::FirstRead: firstRead(c); break;
    case Conn::Connecting: upstreamEvent(c); break;
    case Conn::Pumping: break;
    case Conn::Salvage: salvage(c); break;
    case Conn::Resetting: awaitAcks(c); break;
    case Conn::Failsafe: sendFailsafe(c); break;
    case Conn::Draining: drain(c, c->client); break;
    }
    if (!c->dead && c->phase == Conn::Pumping) pump(c);
    noteHeld(c);
}

// ------------------------------------------------- first read and upstream

void TcpProxyEngine::Loop::firstRead(Conn* c) {
    while (!c->dead && c->phase == Conn::FirstRead && c->client.readable) {
        const ssize_t n = ::recv(c->client.fd, scratch.data(), config.firstChunkMax, 0);
        if (n > 0) {
            countRead(c, static_cast<std::size_t>(n));
            watchBytes(c, true, scratch.data(), static_cast<std::size_t>(n));
            const std::string_view chunk(scratch.data(), static_cast<std::size_t>(n));
            if (events.firstChunk) events.firstChunk(chunk);
            toSettle = true;
            c->toUpstream.pending.assign(chunk);
            c->toUpstream.offset = 0;
            c->firstPending = true;
            startUpstream(c);
        } else if (n == 0) {
            closeConn(c);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            c->client.readable = false;
        } else if (errno != EINTR) {
            if (events.inboundReadError) events.inboundReadError(errorText(errno));
            closeConn(c);
        }
    }
}

void TcpProxyEngine::Loop::startUpstream(Conn* c) {
    sockaddr_storage addr{};
    const socklen_t len = numericAddress(config.upstreamHost, config.upstreamPort, addr);
    if (len == 0) {
        upstreamUnavailable(c, EADDRNOTAVAIL);
        return;
    }
    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        upstreamUnavailable(c, errno);
        return;
    }
    setNoDelay(fd);
    c->upstream.fd = fd;
    c->phase = Conn::Connecting;
    // Registered only after the connect started: an unconnected socket
    // reports itself hung up, which would read as connected.
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
    if (rc != 0 && errno != EINPROGRESS) {
        upstreamUnavailable(c, errno);
        return;
    }
    if (!registerFd(fd, &c->upstreamHandle)) {
        upstreamUnavailable(c, errno);
        return;
    }
    // A loopback connect has usually completed (or been refused) by the
    // time connect() returns: go on now instead of at the next wake-up.
    pollfd p{fd, POLLOUT, 0};
    if (rc == 0 || ::poll(&p, 1, 0) == 1) {
        int err = 0;
        socklen_t errLen = sizeof(err);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0) err = errno;
        if (err != 0) {
            upstreamUnavailable(c, err);
            return;
        }
        if (rc == 0 || (p.revents & POLLOUT)) {
            clearTimer(c);
            c->upstream.writable = true;
            c->phase = Conn::Pumping;
            return;
        }
    }
    setTimer(c, now + config.connectTimeout);
}

void TcpProxyEngine::Loop::upstreamEvent(Conn* c) {
    if (c->phase != Conn::Connecting) return;
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(c->upstream.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
        upstreamUnavailable(c, err);
        return;
    }
    if (!c->upstream.writable) return;  // still connecting
    clearTimer(c);
    c->phase = Conn::Pumping;
}

// The upstream cannot be reached: the client gets the failsafe reply.
void TcpProxyEngine::Loop::upstreamUnavailable(Conn* c, int err) {
    clearTimer(c);
    if (c->upstream.fd >= 0) {
        ::close(c->upstream.fd);
        c->upstream.fd = -1;
    }
    if (events.upstreamUnavailable) events.upstreamUnavailable(errorText(err));
    c->toUpstream.release();
    c->firstPending = false;
    c->phase = Conn::Failsafe;
    c->toClient.pending = config.failsafeReply;
    c->toClient.offset = 0;
    c->client.writable = true;
    sendFailsafe(c);
}

// ----------------------------------------------------------------- pumping

void TcpProxyEngine::Loop::pump(Conn* c) {
    std::size_t moved = 0;
    bool progressed = true;
    while (progressed && !c->dead && c->phase == Conn::Pumping) {
        progressed = false;
        for (const bool fromClient : {true, false}) {
            if (c->dead || c->phase != Conn::Pumping) break;
            if (!pumpDirection(c, fromClient, moved, progressed)) return;
        }
        if (!c->dead && c->phase == Conn::Pumping && c->toClient.shut) {
            if (c->toUpstream.shut)
                closeConn(c);
            else
                serverGone(c);
            return;
        }
    }
}

bool TcpProxyEngine::Loop::pumpDirection(Conn* c, bool fromClient, std::size_t& moved, bool& progressed) {
    Dir& d = fromClient ? c->toUpstream : c->toClient;
    Conn::Side& from = fromClient ? c->client : c->upstream;
    Conn::Side& to = fromClient ? c->upstream : c->client;
    if (d.hasPending()) {
        const std::size_t before = moved;
        if (const int err = flush(d, to, moved)) {
            if (fromClient && c->firstPending && events.forwardFailed) events.forwardFailed(errorText(err));
            breakSide(c, !fromClient);
            return false;
        }
        if (moved != before) progressed = true;
        if (d.hasPending()) return true;
    }
    if (fromClient) c->firstPending = false;
    if (d.ended) {
        if (!d.shut) {
            ::shutdown(to.fd, SHUT_WR);
            d.shut = true;
            progressed = true;
        }
        return true;
    }
    if (!from.readable) return true;
    const std::size_t left = budgetLeft(c);
    if (left == 0) {
        requeue(c);
        return true;
    }
    const ssize_t n = ::recv(from.fd, scratch.data(), std::min(config.chunkMax, left), 0);
    if (n > 0) {
        progressed = true;
        moved += static_cast<std::size_t>(n);
        from.received += static_cast<std::uint64_t>(n);
        countRead(c, static_cast<std::size_t>(n));
        watchBytes(c, fromClient, scratch.data(), static_cast<std::size_t>(n));
        if (forward(d, to, static_cast<std::size_t>(n)) != 0) {
            breakSide(c, !fromClient);
            return false;
        }
    } else if (n == 0) {
        // An end of stream, after everything the side sent.
        d.ended = true;
        if (!fromClient) c->progress.serverEnded(now);
        progressed = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        from.readable = false;
    } else if (errno != EINTR) {
        if (!fromClient) c->serverReset = true;
        breakSide(c, fromClient);
        return false;
    }
    return true;
}

// Bytes just read from one side, before they are passed on.
void TcpProxyEngine::Loop::watchBytes(Conn* c, bool fromClient, const char* p, std::size_t n) {
    if (fromClient)
        c->progress.clientBytes(std::string_view(p, n), now);
    else
        c->progress.serverBytes(std::string_view(p, n), now);
    syncHead(c);
}

// What the relay holds for each side decides whose wait it is: request bytes
// the server has not taken, answer bytes the client has not taken.
void TcpProxyEngine::Loop::noteHeld(Conn* c) {
    if (c->dead || c->refused) return;
    // A client whose reset waits on its acknowledgements still has answer
    // bytes to take.
    const bool answer = c->toClient.hasPending() || c->phase == Conn::Resetting;
    if (answer != c->progress.isAnswerHeld()) {
        if (answer) {
            if (answersHeld++ == 0) nextLook = now + lookEvery;
        } else {
            --answersHeld;
            c->taken.reset();
        }
    }
    c->progress.requestHeld(c->toUpstream.hasPending(), now);
    c->progress.answerHeld(answer, now);
    syncHead(c);  // an answer that has passed in full starts the time of a head sent ahead
}

// ------------------------------------------------------ failures and closes

void TcpProxyEngine::Loop::breakSide(Conn* c, bool brokenIsClient) {
    if (c->phase != Conn::Pumping) {
        closeConn(c);
        return;
    }
    c->phase = Conn::Salvage;
    c->brokenIsClient = brokenIsClient;
    c->firstPending = false;
    (brokenIsClient ? c->toClient : c->toUpstream).release();  // can no longer be delivered
    (brokenIsClient ? c->client : c->upstream).readable = true;
    if (brokenIsClient) {
        c->progress.clientFailed(now);
        // The server gets a fixed time to take the request bytes still
        // held for it; one that has stopped reading would never take them.
        setTimer(c, now + config.closeLinger);
    }
    // A server's end counts only once it has been read: what it sent before
    // its reset is still in its socket, and salvage passes it on first.
    salvage(c);
}

// The server has ended and everything it sent is in the client's socket:
// the server's socket closes, and the client, shut for writing, gets the
// linger to end first; what it still sends is read and dropped meanwhile.
void TcpProxyEngine::Loop::serverGone(Conn* c) {
    if (c->upstream.fd >= 0) {
        ::close(c->upstream.fd);
        c->upstream.fd = -1;
    }
    c->toUpstream.release();
    c->firstPending = false;
    lingerClose(c);
}

// One side failed: everything it still holds is read and passed to the other
// side, then the failed side closes. A client that is left gets the server's
// end as the server gave it: an end of stream is passed on as one (the client
// is shut for writing and lingers), a reset as a reset once everything is in
// the client's hands. An upstream that is left gets the linger to take what
// is held for it, its answers read and dropped meanwhile.
void TcpProxyEngine::Loop::salvage(Conn* c) {
    const bool fromClient = c->brokenIsClient;
    Dir& d = fromClient ? c->toUpstream : c->toClient;
    Conn::Side& from = fromClient ? c->client : c->upstream;
    Conn::Side& to = fromClient ? c->upstream : c->client;
    std::size_t moved = 0;
    if (fromClient && !drain(c, c->upstream)) return;
    for (;;) {
        if (d.hasPending()) {
            if (flush(d, to, moved) != 0) {
                closeConn(c);
                return;
            }
            if (d.hasPending()) return;  // waits until `to` takes more
        }
        if (d.ended) break;
        if (!from.readable) return;
        const std::size_t left = budgetLeft(c);
        if (left == 0) {
            requeue(c);
            return;
        }
        const ssize_t n = ::recv(from.fd, scratch.data(), std::min(config.chunkMax, left), 0);
        if (n > 0) {
            moved += static_cast<std::size_t>(n);
            from.received += static_cast<std::uint64_t>(n);
            countRead(c, static_cast<std::size_t>(n));
            if (!fromClient) c->progress.serverBytes(std::string_view(scratch.data(), static_cast<std::size_t>(n)), now);
            if (forward(d, to, static_cast<std::size_t>(n)) != 0) {
                closeConn(c);
                return;
            }
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A failed socket does not normally get here; wait a while.
            from.readable = false;
            if (!c->hasTimer) setTimer(c, now + config.closeLinger);
            return;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // The end of stream, or the failure itself: everything the side
            // sent before it has been read.
            d.ended = true;
            if (!fromClient) {
                if (n < 0) c->serverReset = true;
                // A reset whose error an earlier send took reads as an end
                // of stream: the kernel's count tells whether an end of
                // stream came in (it counts as one byte).
                if (const auto fin = TcpPeerReads::endOfStreamIn(from.fd, from.received)) c->serverReset = !*fin;
                c->progress.serverEnded(now);
            }
        }
    }
    clearTimer(c);
    if (fromClient) {
        // Nobody is left to read an answer: the upstream closes once it
        // has taken what was held for it.
        closeConn(c);
        return;
    }
    ::close(from.fd);
    from.fd = -1;
    if (c->serverReset) {
        // Passed on as an end of stream, a reset would tell a client reading
        // an answer that ends with the close that a cut answer is whole.
        c->phase = Conn::Resetting;
        awaitAcks(c);
        return;
    }
    if (!d.shut) {
        ::shutdown(to.fd, SHUT_WR);
        d.shut = true;
    }
    lingerClose(c);
}

// The server reset its side and everything it sent is in the client's
// socket: once the client has acknowledged all of it, so that the reset
// throws nothing away, the client's connection is reset too. What the
// client sends meanwhile is read and dropped. Until then what is left is an
// answer held for the client, judged like any other.
void TcpProxyEngine::Loop::awaitAcks(Conn* c) {
    if (!drain(c, c->client, false)) return;
    int unacked = 0;
    if (::ioctl(c->client.fd, SIOCOUTQ, &unacked) == 0 && unacked > 0) {
        setTimer(c, now + std::min(kAckPoll * (1 << std::min(c->ackPolls, 5)), kAckPollMax));
        ++c->ackPolls;
        return;
    }
    resetClient(c);
}

void TcpProxyEngine::Loop::resetClient(Conn* c) {
    const linger abort{1, 0};
    ::setsockopt(c->client.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    closeConn(c);
}

// Sends the failsafe (or limit) reply, then shuts the client for writing and
// lets it linger.
void TcpProxyEngine::Loop::sendFailsafe(Conn* c) {
    std::size_t moved = 0;
    if (flush(c->toClient, c->client, moved) != 0) {
        closeConn(c);
        return;
    }
    if (c->toClient.hasPending()) return;
    ::shutdown(c->client.fd, SHUT_WR);
    lingerClose(c);
}

// Reads and drops what a side still sends (the lingering client, or a server
// whose client failed, lest it block writing answers nobody takes and stop
// reading what is held for it), within the turn's budget. Once that side
// ends the connection closes (unless told to wait for more), so that closing
// does not reset it under the last bytes it was sent. False once the
// connection has closed or the budget is spent.
bool TcpProxyEngine::Loop::drain(Conn* c, Conn::Side& side, bool closeAtEnd) {
    while (!c->dead && side.readable) {
        const std::size_t left = budgetLeft(c);
        if (left == 0) {
            requeue(c);
            return false;
        }
        const ssize_t n = ::recv(side.fd, scratch.data(), std::min(scratch.size(), left), 0);
        if (n > 0) {
            countRead(c, static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            side.readable = false;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n == 0 && !closeAtEnd) {
            side.readable = false;  // its end of stream; it may still read
        } else {
            closeConn(c);
        }
    }
    return !c->dead;
}

// Closes a connection whose client has been shut for writing: once the
// client ends, or after the linger at the latest. Its exchange is over: at
// the cap, it gives its slot up first.
void TcpProxyEngine::Loop::lingerClose(Conn* c) {
    if (!c->refused) c->progress.exchangeOver(now);
    c->phase = Conn::Draining;
    setTimer(c, now + config.closeLinger);
    drain(c, c->client);
}

void TcpProxyEngine::Loop::closeConn(Conn* c) {
    if (c->dead) return;
    clearTimer(c);
    unlistHead(c);
    if (c->progress.isAnswerHeld()) --answersHeld;
    if (c->client.fd >= 0) ::close(c->client.fd);
    if (c->upstream.fd >= 0) ::close(c->upstream.fd);
    c->client.fd = c->upstream.fd = -1;
    c->dead = true;
    conns.erase(c->connAt);
    graveyard.push_back(c);
    if (c->refused)
        --refusing;
    else
        engine.m_openConnections.fetch_sub(1);
    if (conns.empty()) {
        trimPending = true;
        trimAt = now + std::chrono::seconds(1);
    }
}

// ------------------------------------------------------------ I/O helpers

bool TcpProxyEngine::Loop::registerFd(int fd, Handle* h) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.ptr = h;
    return ::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) == 0;
}

// Sends n bytes from p while `to` takes them; 0, or the error of the send.
// `sent` tells how many went.
int TcpProxyEngine::Loop::sendSome(Conn::Side& to, const char* p, std::size_t n, std::size_t& sent) {
    sent = 0;
    while (to.writable && sent < n) {
        const ssize_t m = ::send(to.fd, p + sent, n - sent, MSG_NOSIGNAL);
        if (m > 0) {
            sent += static_cast<std::size_t>(m);
        } else if (m < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            to.writable = false;
        } else if (m < 0 && errno == EINTR) {
            continue;
        } else {
            to.sent += sent;
            return m < 0 ? errno : EPIPE;
        }
    }
    to.sent += sent;
    if (sent > 0) queuesToLook();
    return 0;
}

// Sends what `d` holds to `to`; 0, or the error of the send.
int TcpProxyEngine::Loop::flush(Dir& d, Conn::Side& to, std::size_t& moved) {
    std::size_t sent = 0;
    const int err = sendSome(to, d.pending.data() + d.offset, d.pending.size() - d.offset, sent);
    d.offset += sent;
    moved += sent;
    if (!d.hasPending() && !d.pending.empty()) d.release();
    return err;
}

// Passes n fresh bytes of the scratch buffer on to `to`; what it does not take
// now waits in `d`. 0, or the error of the send.
int TcpProxyEngine::Loop::forward(Dir& d, Conn::Side& to, std::size_t n) {
    std::size_t sent = 0;
    if (const int err = sendSome(to, scratch.data(), n, sent)) return err;
    if (sent < n) {
        d.pending.assign(scratch.data() + sent, n - sent);
        d.offset = 0;
    }
    return 0;
}

// What c may still read in this turn.
std::size_t TcpProxyEngine::Loop::budgetLeft(Conn* c) const {
    if (c->turn != turn) return turnBudget;
    return c->turnRead >= turnBudget ? 0 : turnBudget - c->turnRead;
}

// Counts n bytes read by c in this turn.
void TcpProxyEngine::Loop::countRead(Conn* c, std::size_t n) {
    if (c->turn != turn) {
        c->turn = turn;
        c->turnRead = 0;
        if (events.turnRead) traced.push_back(c);
    }
    c->turnRead += n;
}

void TcpProxyEngine::Loop::requeue(Conn* c) {
    if (c->queued) return;
    c->queued = true;
    ready.push_back(c);
}

}  // namespace vigil
