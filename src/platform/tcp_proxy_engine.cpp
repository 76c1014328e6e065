#include "platform/tcp_proxy_engine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "platform/tcp_connect_probe.h"

namespace vigil {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes one connection may move per loop turn before others get their turn.
constexpr std::size_t kTurnBudget = 256 * 1024;

std::string errorText(int err) { return std::strerror(err); }

void setNoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// 512 relayed connections need over a thousand descriptors; lift the soft
// limit towards the hard one so they fit beside the rest of the application.
void raiseDescriptorLimit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    constexpr rlim_t wanted = 4096;
    if (lim.rlim_cur >= wanted) return;
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, lim.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

int bindLoopback(int family, std::uint16_t port, int& err) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(port);
        len = sizeof(sockaddr_in);
    } else {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(port);
        len = sizeof(sockaddr_in6);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        err = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t boundPort(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

}  // namespace

// What an epoll registration points at.
struct TcpProxyEngine::Handle {
    enum Kind { Wake, Listener, Client, Upstream } kind;
    Conn* conn = nullptr;
    int fd = -1;  // listeners only
};

struct TcpProxyEngine::Dir {
    std::string pending;  // at most one chunk waiting for the destination
    std::size_t offset = 0;
    bool ended = false;   // the source reported end of stream
    bool shut = false;    // the destination's writing side is shut down

    bool hasPending() const { return offset < pending.size(); }
    void release() {
        std::string().swap(pending);
        offset = 0;
    }
};

struct TcpProxyEngine::Conn {
    enum Phase { FirstRead, Connecting, Pumping, Failsafe, Draining };
    struct Side {
        int fd = -1;
        bool readable = false;
        bool writable = false;
    };

    Handle clientHandle{Handle::Client, this};
    Handle upstreamHandle{Handle::Upstream, this};
    Side client;
    Side upstream;
    Phase phase = FirstRead;
    Dir toUpstream;    // client -> upstream
    Dir toClient;      // upstream -> client
    bool firstPending = false;  // the first chunk is not yet fully sent
    bool hasTimer = false;
    Clock::time_point deadline;
    bool queued = false;  // waits in the loop's ready list
    bool dead = false;
};

struct TcpProxyEngine::Loop {
    int epfd = -1;
    int wakefd = -1;
    int sparefd = -1;
    Handle wakeHandle{Handle::Wake};
    Handle listen4{Handle::Listener, nullptr, -1};
    Handle listen6{Handle::Listener, nullptr, -1};
    std::set<Conn*> conns;
    std::set<std::pair<Clock::time_point, Conn*>> timers;
    std::vector<Conn*> ready;
    std::vector<Conn*> graveyard;
    std::vector<char> scratch;
    bool quit = false;
};

TcpProxyEngine::TcpProxyEngine(TcpProxyConfig config, TcpProxyEvents events)
    : m_config(std::move(config)), m_events(std::move(events)) {}

TcpProxyEngine::~TcpProxyEngine() {
    if (!m_loop) return;
    post([this] { m_loop->quit = true; }, false);
    if (m_thread.joinable()) m_thread.join();
    for (Conn* c : m_loop->conns) {
        if (c->client.fd >= 0) ::close(c->client.fd);
        if (c->upstream.fd >= 0) ::close(c->upstream.fd);
        delete c;
    }
    for (Conn* c : m_loop->graveyard) delete c;
    for (int fd : {m_loop->listen4.fd, m_loop->listen6.fd, m_loop->wakefd, m_loop->epfd, m_loop->sparefd})
        if (fd >= 0) ::close(fd);
    delete m_loop;
}

void TcpProxyEngine::ensureLoop() {
    if (m_loop) return;
    raiseDescriptorLimit();
    m_loop = new Loop;
    m_loop->epfd = ::epoll_create1(EPOLL_CLOEXEC);
    m_loop->wakefd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_loop->sparefd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_loop->scratch.resize(std::max(m_config.chunkMax, m_config.firstChunkMax));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &m_loop->wakeHandle;
    ::epoll_ctl(m_loop->epfd, EPOLL_CTL_ADD, m_loop->wakefd, &ev);
    m_thread = std::thread([this] { run(); });
}

void TcpProxyEngine::post(std::function<void()> fn, bool wait) {
    if (onLoopThread()) {
        fn();
        return;
    }
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (wait) {
            m_commands.push_back([this, fn = std::move(fn), done] {
                fn();
                std::lock_guard<std::mutex> l(m_mutex);
                *done = true;
                m_cv.notify_all();
            });
        } else {
            m_commands.push_back(std::move(fn));
        }
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(m_loop->wakefd, &one, sizeof(one));
    if (wait) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return *done; });
    }
}

std::optional<std::string> TcpProxyEngine::listen(std::uint16_t port) {
    ensureLoop();
    if (m_listeningPort.load() != 0) return std::string("a listener is already open");
    int err = 0;
    const int fd4 = bindLoopback(AF_INET, port, err);
    if (fd4 < 0) return errorText(err);
    const std::uint16_t actual = boundPort(fd4);
    int err6 = 0;
    const int fd6 = bindLoopback(AF_INET6, actual, err6);  // best-effort: IPv6 may be off
    m_listeningPort = actual;
    post(
        [this, fd4, fd6, actual] {
            Loop& L = *m_loop;
            L.listen4.fd = fd4;
            L.listen6.fd = fd6;
            for (Handle* h : {&L.listen4, &L.listen6}) {
                if (h->fd < 0) continue;
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.ptr = h;
                ::epoll_ctl(L.epfd, EPOLL_CTL_ADD, h->fd, &ev);
            }
            if (m_events.listening) m_events.listening(actual);
        },
        false);
    return std::nullopt;
}

void TcpProxyEngine::closeListener() {
    if (!m_loop) return;
    post(
        [this] {
            for (Handle* h : {&m_loop->listen4, &m_loop->listen6}) {
                if (h->fd < 0) continue;
                ::close(h->fd);  // also leaves the epoll set
                h->fd = -1;
            }
            m_listeningPort = 0;
        },
        true);
}

// ----------------------------------------------------------------- the loop

void TcpProxyEngine::run() {
    Loop& L = *m_loop;
    std::vector<epoll_event> events(256);

    auto setTimer = [&](Conn* c, Clock::time_point when) {
        if (c->hasTimer) L.timers.erase({c->deadline, c});
        c->deadline = when;
        c->hasTimer = true;
        L.timers.insert({when, c});
    };
    auto clearTimer = [&](Conn* c) {
        if (!c->hasTimer) return;
        L.timers.erase({c->deadline, c});
        c->hasTimer = false;
    };
    auto closeConn = [&](Conn* c) {
        if (c->dead) return;
        clearTimer(c);
        if (c->client.fd >= 0) ::close(c->client.fd);
        if (c->upstream.fd >= 0) ::close(c->upstream.fd);
        c->client.fd = c->upstream.fd = -1;
        c->dead = true;
        L.conns.erase(c);
        L.graveyard.push_back(c);
        m_openConnections.fetch_sub(1);
    };
    auto registerFd = [&](int fd, Handle* h) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        ev.data.ptr = h;
        return ::epoll_ctl(L.epfd, EPOLL_CTL_ADD, fd, &ev) == 0;
    };

    // Sends what `d` holds to `to`; false when the connection was closed.
    auto flush = [&](Conn* c, Dir& d, Conn::Side& to, std::size_t& moved) -> bool {
        while (d.hasPending() && to.writable) {
            const ssize_t n = ::send(to.fd, d.pending.data() + d.offset, d.pending.size() - d.offset, MSG_NOSIGNAL);
            if (n > 0) {
                d.offset += static_cast<std::size_t>(n);
                moved += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                to.writable = false;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                const int err = errno;
                if (&d == &c->toUpstream && c->firstPending && m_events.forwardFailed)
                    m_events.forwardFailed(errorText(err));
                closeConn(c);
                return false;
            }
        }
        if (!d.hasPending() && !d.pending.empty()) d.release();
        if (!d.hasPending() && &d == &c->toUpstream) c->firstPending = false;
        return true;
    };

    auto pump = [&](Conn* c) {
        std::size_t moved = 0;
        bool progressed = true;
        while (progressed && !c->dead) {
            progressed = false;
            for (int dirIndex = 0; dirIndex < 2 && !c->dead; ++dirIndex) {
                Dir& d = dirIndex == 0 ? c->toUpstream : c->toClient;
                Conn::Side& from = dirIndex == 0 ? c->client : c->upstream;
                Conn::Side& to = dirIndex == 0 ? c->upstream : c->client;
                if (d.hasPending()) {
                    const std::size_t before = moved;
                    if (!flush(c, d, to, moved)) return;
                    if (moved != before) progressed = true;
                    if (d.hasPending()) continue;
                }
                if (d.ended) {
                    if (!d.shut) {
                        ::shutdown(to.fd, SHUT_WR);
                        d.shut = true;
                        progressed = true;
                    }
                    continue;
                }
                if (!from.readable) continue;
                if (moved >= kTurnBudget) {
                    if (!c->queued) {
                        c->queued = true;
                        L.ready.push_back(c);
                    }
                    continue;
                }
                const ssize_t n = ::recv(from.fd, L.scratch.data(), m_config.chunkMax, 0);
                if (n > 0) {
                    progressed = true;
                    std::size_t sent = 0;
                    while (to.writable && sent < static_cast<std::size_t>(n)) {
                        const ssize_t m = ::send(to.fd, L.scratch.data() + sent, static_cast<std::size_t>(n) - sent,
                                                 MSG_NOSIGNAL);
                        if (m > 0) {
                            sent += static_cast<std::size_t>(m);
                        } else if (m < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                            to.writable = false;
                        } else if (m < 0 && errno == EINTR) {
                            continue;
                        } else {
                            closeConn(c);
                            return;
                        }
                    }
                    moved += static_cast<std::size_t>(n);
                    if (sent < static_cast<std::size_t>(n)) {
                        d.pending.assign(L.scratch.data() + sent, static_cast<std::size_t>(n) - sent);
                        d.offset = 0;
                    }
                } else if (n == 0) {
                    d.ended = true;
                    progressed = true;
                } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    from.readable = false;
                } else if (errno != EINTR) {
                    closeConn(c);
                    return;
                }
            }
            if (!c->dead && c->toUpstream.shut && c->toClient.shut) {
                closeConn(c);
                return;
            }
        }
    };

    // Reads what the client still sends after the failsafe reply and drops
    // it, so the close does not reset the connection under the reply.
    auto drain = [&](Conn* c) {
        while (!c->dead && c->client.readable) {
            const ssize_t n = ::recv(c->client.fd, L.scratch.data(), L.scratch.size(), 0);
            if (n > 0) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                c->client.readable = false;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                closeConn(c);
            }
        }
    };

    auto failsafe = [&](Conn* c) {
        if (!c->dead && c->phase == Conn::Failsafe) {
            std::size_t moved = 0;
            if (!flush(c, c->toClient, c->client, moved)) return;
            if (c->toClient.hasPending()) return;
            ::shutdown(c->client.fd, SHUT_WR);
            c->phase = Conn::Draining;
            setTimer(c, Clock::now() + m_config.drainAfterFailsafe);
        }
        if (!c->dead && c->phase == Conn::Draining) drain(c);
    };

    auto upstreamUnavailable = [&](Conn* c, int err) {
        clearTimer(c);
        if (c->upstream.fd >= 0) {
            ::close(c->upstream.fd);
            c->upstream.fd = -1;
        }
        if (m_events.upstreamUnavailable) m_events.upstreamUnavailable(errorText(err));
        c->toUpstream.release();
        c->firstPending = false;
        c->phase = Conn::Failsafe;
        c->toClient.pending = m_config.failsafeReply;
        c->toClient.offset = 0;
        c->client.writable = true;
        failsafe(c);
    };

    auto startUpstream = [&](Conn* c) {
        sockaddr_storage addr{};
        socklen_t len = 0;
        int family = AF_INET;
        auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
        if (::inet_pton(AF_INET, m_config.upstreamHost.c_str(), &a4->sin_addr) == 1) {
            a4->sin_family = AF_INET;
            a4->sin_port = htons(m_config.upstreamPort);
            len = sizeof(sockaddr_in);
        } else if (::inet_pton(AF_INET6, m_config.upstreamHost.c_str(), &a6->sin6_addr) == 1) {
            family = AF_INET6;
            a6->sin6_family = AF_INET6;
            a6->sin6_port = htons(m_config.upstreamPort);
            len = sizeof(sockaddr_in6);
        } else {
            upstreamUnavailable(c, EADDRNOTAVAIL);
            return;
        }
        const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            upstreamUnavailable(c, errno);
            return;
        }
        setNoDelay(fd);
        c->upstream.fd = fd;
        c->phase = Conn::Connecting;
        // Registered only after the connect started: an unconnected socket
        // reports itself hung up, which would read as connected.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 && errno != EINPROGRESS) {
            upstreamUnavailable(c, errno);
            return;
        }
        if (!registerFd(fd, &c->upstreamHandle)) {
            upstreamUnavailable(c, errno);
            return;
        }
        setTimer(c, Clock::now() + m_config.connectTimeout);
    };

    auto firstRead = [&](Conn* c) {
        while (!c->dead && c->phase == Conn::FirstRead && c->client.readable) {
            const ssize_t n = ::recv(c->client.fd, L.scratch.data(), m_config.firstChunkMax, 0);
            if (n > 0) {
                const std::string_view chunk(L.scratch.data(), static_cast<std::size_t>(n));
                if (m_events.firstChunk) m_events.firstChunk(chunk);
                c->toUpstream.pending.assign(chunk);
                c->toUpstream.offset = 0;
                c->firstPending = true;
                startUpstream(c);
            } else if (n == 0) {
                closeConn(c);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                c->client.readable = false;
            } else if (errno != EINTR) {
                if (m_events.inboundReadError) m_events.inboundReadError(errorText(errno));
                closeConn(c);
            }
        }
    };

    auto upstreamEvent = [&](Conn* c) {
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
    };

    auto progress = [&](Conn* c) {
        switch (c->phase) {
        case Conn::FirstRead: firstRead(c); break;
        case Conn::Connecting: upstreamEvent(c); break;
        case Conn::Pumping: break;
        case Conn::Failsafe:
        case Conn::Draining: failsafe(c); break;
        }
        if (!c->dead && c->phase == Conn::Pumping) pump(c);
    };

    auto acceptFrom = [&](Handle* h) {
        for (int i = 0; i < 64; ++i) {
            sockaddr_storage peer{};
            socklen_t peerLen = sizeof(peer);
            const int fd = ::accept4(h->fd, reinterpret_cast<sockaddr*>(&peer), &peerLen,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if ((errno == EMFILE || errno == ENFILE) && L.sparefd >= 0) {
                    // Out of descriptors: take the connection with the spare
                    // one and close it at once, so it does not sit in the queue.
                    ::close(L.sparefd);
                    const int dropped = ::accept4(h->fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (dropped >= 0) {
                        ::close(dropped);
                        m_acceptedConnections.fetch_add(1);
                        if (m_events.accepted) m_events.accepted(true);
                    }
                    L.sparefd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                    continue;
                }
                return;  // EAGAIN or a passing error: wait for the next event
            }
            const bool counted = !isOwnProbeSource(reinterpret_cast<sockaddr*>(&peer));
            m_acceptedConnections.fetch_add(1);
            if (m_events.accepted) m_events.accepted(counted);
            if (m_openConnections.load() >= m_config.maxConnections) {
                ::close(fd);
                continue;
            }
            setNoDelay(fd);
            auto* c = new Conn;
            c->client.fd = fd;
            L.conns.insert(c);
            m_openConnections.fetch_add(1);
            if (!registerFd(fd, &c->clientHandle)) closeConn(c);
        }
    };

    while (!L.quit) {
        int timeout = -1;
        if (!L.ready.empty()) {
            timeout = 0;
        } else if (!L.timers.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(L.timers.begin()->first -
                                                                                     Clock::now())
                                  .count();
            timeout = static_cast<int>(std::max<long long>(0, left + 1));
        }
        const int n = ::epoll_wait(L.epfd, events.data(), static_cast<int>(events.size()), timeout);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            auto* h = static_cast<Handle*>(events[i].data.ptr);
            const std::uint32_t ev = events[i].events;
            if (h->kind == Handle::Wake) {
                std::uint64_t v;
                [[maybe_unused]] auto r = ::read(L.wakefd, &v, sizeof(v));
                std::deque<std::function<void()>> cmds;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    cmds.swap(m_commands);
                }
                for (auto& cmd : cmds) cmd();
                continue;
            }
            if (h->kind == Handle::Listener) {
                if (h->fd < 0) continue;  // closed earlier in this batch
                if (ev & EPOLLERR) {
                    int err = 0;
                    socklen_t len = sizeof(err);
                    ::getsockopt(h->fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    for (Handle* lh : {&L.listen4, &L.listen6}) {
                        if (lh->fd >= 0) ::close(lh->fd);
                        lh->fd = -1;
                    }
                    m_listeningPort = 0;
                    if (m_events.listenerFailed) m_events.listenerFailed(errorText(err ? err : EIO));
                    continue;
                }
                acceptFrom(h);
                continue;
            }
            Conn* c = h->conn;
            if (c->dead) continue;
            Conn::Side& side = h->kind == Handle::Client ? c->client : c->upstream;
            if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) side.readable = true;
            if (ev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) side.writable = true;
            if ((ev & EPOLLERR) && c->phase == Conn::Pumping) {
                closeConn(c);  // a reset: both sides go
                continue;
            }
            if ((ev & EPOLLERR) && h->kind == Handle::Client && c->phase == Conn::Connecting) {
                closeConn(c);  // the client is gone before the upstream answered
                continue;
            }
            progress(c);
        }
        // Connections that used up their turn continue now.
        if (!L.ready.empty()) {
            std::vector<Conn*> again;
            again.swap(L.ready);
            for (Conn* c : again) {
                c->queued = false;
                if (!c->dead) progress(c);
            }
        }
        // Time-outs: upstream connects that hang, drains that last too long.
        const auto now = Clock::now();
        while (!L.timers.empty() && L.timers.begin()->first <= now) {
            Conn* c = L.timers.begin()->second;
            clearTimer(c);
            if (c->phase == Conn::Connecting)
                upstreamUnavailable(c, ETIMEDOUT);
            else
                closeConn(c);
        }
        for (Conn* c : L.graveyard) {
            // Still queued? Remove it from the ready list first.
            if (c->queued) std::erase(L.ready, c);
            delete c;
        }
        L.graveyard.clear();
    }
}

}  // namespace vigil
