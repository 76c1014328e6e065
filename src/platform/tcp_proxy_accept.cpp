// The relay loop's door: accepting connections, making room at the cap, and
// refusing a newcomer when no connection gives its slot up.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>

#include "platform/tcp_connect_probe.h"
#include "platform/tcp_proxy_loop.h"

namespace vigil {

namespace {

void setNoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

}  // namespace

void TcpProxyEngine::Loop::listenerEvent(Handle* h, std::uint32_t ev) {
    if (h->fd < 0) return;  // closed earlier in this batch
    if (!(ev & EPOLLERR)) {
        acceptFrom(h);
        return;
    }
    int err = 0;
    socklen_t len = sizeof(err);
    ::getsockopt(h->fd, SOL_SOCKET, SO_ERROR, &err, &len);
    for (Handle* lh : {&listen4, &listen6}) {
        if (lh->fd >= 0) ::close(lh->fd);
        lh->fd = -1;
    }
    engine.m_listeningPort = 0;
    if (events.listenerFailed) events.listenerFailed(std::strerror(err ? err : EIO));
}

void TcpProxyEngine::Loop::acceptFrom(Handle* h) {
    for (int i = 0; i < 64; ++i) {
        sockaddr_storage peer{};
        socklen_t peerLen = sizeof(peer);
        const int fd = ::accept4(h->fd, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && sparefd >= 0) {
                dropWithSpare(h);
                continue;
            }
            return;  // EAGAIN or a passing error: wait for the next event
        }
        const bool counted = !isOwnProbeSource(reinterpret_cast<sockaddr*>(&peer));
        engine.m_acceptedConnections.fetch_add(1);
        if (events.accepted) events.accepted(counted);
        toSettle = true;
        setNoDelay(fd);
        if (config.clientUnsentMax > 0) {
            const int unsent = static_cast<int>(std::min<std::size_t>(config.clientUnsentMax, INT_MAX));
            ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof(unsent));
        }
        if (engine.m_openConnections.load() >= config.maxConnections && !makeRoom()) {
            refuse(fd);
            continue;
        }
        admit(fd);
    }
}

// Out of descriptors: the connection is taken with the spare one and closed
// at once, so it does not sit in the queue.
void TcpProxyEngine::Loop::dropWithSpare(Handle* h) {
    ::close(sparefd);
    const int dropped = ::accept4(h->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (dropped >= 0) {
        ::close(dropped);
        engine.m_acceptedConnections.fetch_add(1);
        if (events.accepted) events.accepted(true);
        toSettle = true;
    }
    sparefd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void TcpProxyEngine::Loop::admit(int fd) {
    auto* c = new Conn(now, config.stallWindow);
    c->client.fd = fd;
    c->connAt = conns.insert(conns.end(), c);
    engine.m_openConnections.fetch_add(1);
    syncHead(c);  // the first head is owed from the accept
    setTimer(c, c->acceptedAt + config.firstByteTimeout);
    if (!registerFd(fd, &c->clientHandle)) {
        closeConn(c);
        return;
    }
    // What came with the connect is read now, not at the next wake-up.
    c->client.readable = true;
    c->client.writable = true;
    progress(c);
}

// At the cap: the connection ending longest gives its slot up (its server
// has ended and its client lingers, or its client failed), else the one
// stalled longest, else the one at rest longest (of two since the same
// moment, the one accepted first); nobody when every connection makes
// progress. A connection whose server failed mid-answer is judged too: what
// is left of the answer waits for its client like any other, and a client
// that stops taking it gives its slot up. One still sending the failsafe
// reply is left to finish it.
bool TcpProxyEngine::Loop::makeRoom() {
    std::vector<Conn*> holders;
    std::vector<const ConnectionProgress*> candidates;
    holders.reserve(conns.size());
    candidates.reserve(conns.size());
    for (Conn* c : conns) {
        if (c->dead || c->refused || c->phase == Conn::Failsafe) continue;
        holders.push_back(c);
        candidates.push_back(&c->progress);
    }
    const auto chosen = slotToGive(candidates, now, limits);
    if (!chosen) return false;
    Conn* c = holders[*chosen];
    // A client whose server reset learns so, whatever of the answer it has
    // not taken.
    if (c->phase == Conn::Resetting)
        resetClient(c);
    else
        closeConn(c);
    return true;
}

// A newcomer no slot could be made for: the limit reply, then the close. It
// lingers like the failsafe reply (holding no slot), so that what the client
// sends meanwhile does not turn the close into a reset that loses the reply.
void TcpProxyEngine::Loop::refuse(int fd) {
    if (config.limitReply.empty()) {
        ::close(fd);
        return;
    }
    if (refusing >= config.maxRefusing) {
        Conn::Side side{fd, false, true};
        std::size_t sent = 0;
        sendSome(side, config.limitReply.data(), config.limitReply.size(), sent);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
        return;
    }
    auto* c = new Conn(now, config.stallWindow);
    c->refused = true;
    c->client.fd = fd;
    c->connAt = conns.insert(conns.end(), c);
    ++refusing;
    if (!registerFd(fd, &c->clientHandle)) {
        closeConn(c);
        return;
    }
    c->client.readable = true;
    c->client.writable = true;
    c->phase = Conn::Failsafe;
    c->toClient.pending = config.limitReply;
    c->toClient.offset = 0;
    setTimer(c, now + config.closeLinger);
    sendFailsafe(c);
}

}  // namespace vigil
