#include "platform/tcp_proxy_engine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <list>
#include <set>
#include <vector>

#include "platform/http_exchange_watch.h"
#include "platform/tcp_connect_probe.h"

namespace vigil {

namespace {

using Clock = std::chrono::steady_clock;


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
    enum Phase {
        FirstRead,   // waiting for the client's first bytes
        Connecting,  // the upstream connect is under way
        Pumping,     // bytes flow both ways
        Salvage,     // one side failed: what it still holds goes to the other side
        Failsafe,    // the failsafe reply is being sent
        Draining,    // the other side is shut for writing; its bytes are dropped until it ends
    };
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
    std::uint64_t turn = 0;     // the loop turn `turnRead` belongs to
    std::size_t turnRead = 0;   // bytes read in that turn, both directions
    bool dead = false;
    Clock::time_point acceptedAt;
    HttpExchangeWatch watch;   // what the bytes passed so far amount to in HTTP terms
    bool headOpen = false;     // a request head is not whole yet (listed in the loop)
    std::list<Conn*>::iterator headAt;
    Clock::time_point headSince;  // its first byte (the first head: the accept)
    std::uint64_t headNumber = 0; // which head of the connection it is
    // The request the client owes (head or body): since when, and the bytes
    // that came from the client lately, in slots of a tenth of the stall window.
    bool owing = false;
    Clock::time_point owedSince;
    std::array<std::uint32_t, 10> inBytes{};
    std::array<std::int64_t, 10> inSlot{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    Clock::time_point untakenSince;  // answer bytes wait for the client since then
    bool refused = false;      // a newcomer at the cap, given the limit reply (holds no slot)
    bool resting = false;      // answered in full and quiet since (listed in the loop)
    std::list<Conn*>::iterator restingAt;
    Clock::time_point restingSince;
    bool brokenIsClient = false;  // Salvage: the side that failed
    bool drainClient = true;      // Draining: the side being drained
};

struct TcpProxyEngine::Loop {
    int epfd = -1;
    int wakefd = -1;
    int sparefd = -1;
    Handle wakeHandle{Handle::Wake};
    Handle listen4{Handle::Listener, nullptr, -1};
    Handle listen6{Handle::Listener, nullptr, -1};
    std::set<Conn*> conns;
    std::list<Conn*> heads;         // request heads not whole yet, oldest first
    std::list<Conn*> resting;       // answered in full and quiet since, longest first
    std::set<std::pair<Clock::time_point, Conn*>> timers;
    std::vector<Conn*> ready;
    std::vector<Conn*> again;  // the ready list taken over by the turn under way
    std::vector<Conn*> graveyard;
    std::vector<char> scratch;
    bool quit = false;
    std::size_t refusing = 0;       // refused newcomers still lingering
    Clock::time_point now;          // taken once a turn, after the wait
    std::uint64_t turn = 1;         // counts the loop's waits
    std::vector<Conn*> traced;      // connections that read in this turn (when traced)
    bool toSettle = false;  // an accepted or firstChunk event since the last wait
    // Once the last connection has closed and none came for a while, the
    // memory they used is handed back to the system.
    bool trimPending = false;
    Clock::time_point trimAt;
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
    L.now = Clock::now();
    std::vector<epoll_event> events(256);
    const std::size_t turnBudget = std::max<std::size_t>(m_config.turnBudget, 1);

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
    auto closeHead = [&](Conn* c) {
        if (!c->headOpen) return;
        L.heads.erase(c->headAt);
        c->headOpen = false;
    };
    // Heads are listed as they begin, so the list stays oldest first.
    auto openHead = [&](Conn* c, Clock::time_point since, std::uint64_t number) {
        c->headSince = since;
        c->headNumber = number;
        c->headAt = L.heads.insert(L.heads.end(), c);
        c->headOpen = true;
    };
    // After the client's bytes: which head is under way, and whether (since
    // when) the client owes a request.
    auto followRequest = [&](Conn* c) {
        const HttpExchangeWatch& w = c->watch;
        if (c->headOpen && (!w.headIncoming() || w.headsBegun() > c->headNumber)) closeHead(c);
        if (!c->headOpen && w.headIncoming()) openHead(c, L.now, w.headsBegun());
        const bool owing = w.requestIncoming();
        if (owing && !c->owing) c->owedSince = L.now;
        c->owing = owing;
    };
    // The client's recent bytes, in slots of a tenth of the stall window.
    const auto slotLength = std::max<Clock::duration>(
        std::chrono::duration_cast<Clock::duration>(m_config.stallWindow) / 10, Clock::duration(1));
    auto slotOf = [&](Clock::time_point t) { return static_cast<std::int64_t>(t.time_since_epoch() / slotLength); };
    auto noteIn = [&](Conn* c, std::size_t n) {
        const std::int64_t slot = slotOf(L.now);
        const auto i = static_cast<std::size_t>(slot % 10);
        if (c->inSlot[i] != slot) {
            c->inSlot[i] = slot;
            c->inBytes[i] = 0;
        }
        c->inBytes[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(c->inBytes[i] + std::uint64_t{n}, UINT32_MAX));
    };
    auto recentIn = [&](const Conn* c) {
        const std::int64_t slot = slotOf(L.now);
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < 10; ++i)
            if (c->inSlot[i] > slot - 10 && c->inSlot[i] <= slot) sum += c->inBytes[i];
        return sum;
    };
    auto unrest = [&](Conn* c) {
        if (!c->resting) return;
        L.resting.erase(c->restingAt);
        c->resting = false;
    };
    // Every request the connection carried has been answered and passed on
    // in full, and nothing is on its way in either direction.
    auto canRest = [&](Conn* c) {
        return !c->dead && c->phase == Conn::Pumping && c->watch.atRest() && !c->toClient.hasPending() &&
               !c->toUpstream.hasPending();
    };
    // Lists a connection that has come to rest; one that moved a byte since
    // was taken off the list when it did, and goes to its end now.
    auto review = [&](Conn* c) {
        if (!canRest(c)) {
            unrest(c);
        } else if (!c->resting) {
            c->restingAt = L.resting.insert(L.resting.end(), c);
            c->resting = true;
            c->restingSince = L.now;
        }
    };
    // Bytes just read from one side, before they are passed on.
    auto watchBytes = [&](Conn* c, bool fromClient, const char* p, std::size_t n) {
        unrest(c);
        if (fromClient) {
            c->watch.clientBytes(std::string_view(p, n));
            noteIn(c, n);
            followRequest(c);
        } else {
            c->watch.serverBytes(std::string_view(p, n));
        }
    };
    auto closeConn = [&](Conn* c) {
        if (c->dead) return;
        clearTimer(c);
        closeHead(c);
        unrest(c);
        if (c->client.fd >= 0) ::close(c->client.fd);
        if (c->upstream.fd >= 0) ::close(c->upstream.fd);
        c->client.fd = c->upstream.fd = -1;
        c->dead = true;
        L.conns.erase(c);
        L.graveyard.push_back(c);
        if (c->refused)
            --L.refusing;
        else
            m_openConnections.fetch_sub(1);
        if (L.conns.empty()) {
            L.trimPending = true;
            L.trimAt = Clock::now() + std::chrono::seconds(1);
        }
    };
    auto registerFd = [&](int fd, Handle* h) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        ev.data.ptr = h;
        return ::epoll_ctl(L.epfd, EPOLL_CTL_ADD, fd, &ev) == 0;
    };
    // What c may still read in this turn.
    auto budgetLeft = [&](Conn* c) -> std::size_t {
        if (c->turn != L.turn) return turnBudget;
        return c->turnRead >= turnBudget ? 0 : turnBudget - c->turnRead;
    };
    // Counts n bytes read by c in this turn.
    auto countRead = [&](Conn* c, std::size_t n) {
        if (c->turn != L.turn) {
            c->turn = L.turn;
            c->turnRead = 0;
            if (m_events.turnRead) L.traced.push_back(c);
        }
        c->turnRead += n;
    };
    auto requeue = [&](Conn* c) {
        if (c->queued) return;
        c->queued = true;
        L.ready.push_back(c);
    };

    // Sends n bytes from p while `to` takes them; 0, or the error of the
    // send. `sent` tells how many went.
    auto sendSome = [&](Conn::Side& to, const char* p, std::size_t n, std::size_t& sent) -> int {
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
                return m < 0 ? errno : EPIPE;
            }
        }
        return 0;
    };

    // Sends what `d` holds to `to`; 0, or the error of the send.
    auto flush = [&](Dir& d, Conn::Side& to, std::size_t& moved) -> int {
        std::size_t sent = 0;
        const int err = sendSome(to, d.pending.data() + d.offset, d.pending.size() - d.offset, sent);
        d.offset += sent;
        moved += sent;
        if (!d.hasPending() && !d.pending.empty()) d.release();
        return err;
    };

    // Passes n fresh bytes of the scratch buffer on to `to`; what it does not
    // take now waits in `d`. 0, or the error of the send.
    auto forward = [&](Dir& d, Conn::Side& to, std::size_t n) -> int {
        std::size_t sent = 0;
        if (const int err = sendSome(to, L.scratch.data(), n, sent)) return err;
        if (sent < n) {
            d.pending.assign(L.scratch.data() + sent, n - sent);
            d.offset = 0;
        }
        return 0;
    };

    // Reads and drops what the draining side still sends until it ends, so
    // that closing does not reset the connection under the last bytes it
    // was sent.
    auto drain = [&](Conn* c) {
        Conn::Side& side = c->drainClient ? c->client : c->upstream;
        while (!c->dead && side.readable) {
            const ssize_t n = ::recv(side.fd, L.scratch.data(), L.scratch.size(), 0);
            if (n > 0) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                side.readable = false;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                closeConn(c);
            }
        }
    };

    // Closes a connection whose remaining side has been shut for writing:
    // once that side ends, or after the drain time at the latest.
    auto lingerClose = [&](Conn* c, bool drainClient) {
        c->phase = Conn::Draining;
        c->drainClient = drainClient;
        setTimer(c, Clock::now() + m_config.drainAfterFailsafe);
        drain(c);
    };

    // One side failed: everything it still holds is read and passed to the
    // other side, then the failed side closes. A client that is left is shut
    // for writing and closed once it ends; an upstream that is left closes
    // at once.
    auto salvage = [&](Conn* c) {
        const bool fromClient = c->brokenIsClient;
        Dir& d = fromClient ? c->toUpstream : c->toClient;
        Conn::Side& from = fromClient ? c->client : c->upstream;
        Conn::Side& to = fromClient ? c->upstream : c->client;
        std::size_t moved = 0;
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
            const ssize_t n = ::recv(from.fd, L.scratch.data(), std::min(m_config.chunkMax, left), 0);
            if (n > 0) {
                moved += static_cast<std::size_t>(n);
                countRead(c, static_cast<std::size_t>(n));
                if (forward(d, to, static_cast<std::size_t>(n)) != 0) {
                    closeConn(c);
                    return;
                }
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A failed socket does not normally get here; wait a while.
                from.readable = false;
                if (!c->hasTimer) setTimer(c, Clock::now() + m_config.drainAfterFailsafe);
                return;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                d.ended = true;  // the end of stream, or the failure itself
            }
        }
        clearTimer(c);
        if (fromClient) {
            // Nobody is left to read an answer: the upstream closes at once.
            closeConn(c);
            return;
        }
        ::close(from.fd);
        from.fd = -1;
        if (!d.shut) {
            ::shutdown(to.fd, SHUT_WR);
            d.shut = true;
        }
        lingerClose(c, true);
    };

    auto breakSide = [&](Conn* c, bool brokenIsClient) {
        if (c->phase != Conn::Pumping) {
            closeConn(c);
            return;
        }
        c->phase = Conn::Salvage;
        c->brokenIsClient = brokenIsClient;
        c->firstPending = false;
        (brokenIsClient ? c->toClient : c->toUpstream).release();  // can no longer be delivered
        (brokenIsClient ? c->client : c->upstream).readable = true;
        salvage(c);
    };

    auto pump = [&](Conn* c) {
        std::size_t moved = 0;
        bool progressed = true;
        while (progressed && !c->dead && c->phase == Conn::Pumping) {
            progressed = false;
            for (int dirIndex = 0; dirIndex < 2 && !c->dead && c->phase == Conn::Pumping; ++dirIndex) {
                const bool fromClient = dirIndex == 0;
                Dir& d = fromClient ? c->toUpstream : c->toClient;
                Conn::Side& from = fromClient ? c->client : c->upstream;
                Conn::Side& to = fromClient ? c->upstream : c->client;
                if (d.hasPending()) {
                    const std::size_t before = moved;
                    if (const int err = flush(d, to, moved)) {
                        if (fromClient && c->firstPending && m_events.forwardFailed)
                            m_events.forwardFailed(errorText(err));
                        breakSide(c, !fromClient);
                        return;
                    }
                    if (moved != before) {
                        progressed = true;
                        if (!fromClient) c->untakenSince = L.now;  // the client took some
                    }
                    if (d.hasPending()) continue;
                    // The server took what waited for it: from here the wait
                    // for the rest of the request is the client's again.
                    if (fromClient && c->owing) c->owedSince = L.now;
                }
                if (fromClient) c->firstPending = false;
                if (d.ended) {
                    if (!d.shut) {
                        ::shutdown(to.fd, SHUT_WR);
                        d.shut = true;
                        progressed = true;
                    }
                    continue;
                }
                if (!from.readable) continue;
                const std::size_t left = budgetLeft(c);
                if (left == 0) {
                    requeue(c);
                    continue;
                }
                const ssize_t n = ::recv(from.fd, L.scratch.data(), std::min(m_config.chunkMax, left), 0);
                if (n > 0) {
                    progressed = true;
                    moved += static_cast<std::size_t>(n);
                    countRead(c, static_cast<std::size_t>(n));
                    watchBytes(c, fromClient, L.scratch.data(), static_cast<std::size_t>(n));
                    if (forward(d, to, static_cast<std::size_t>(n)) != 0) {
                        breakSide(c, !fromClient);
                        return;
                    }
                    if (!fromClient && d.hasPending()) c->untakenSince = L.now;  // waits for the client
                } else if (n == 0) {
                    d.ended = true;
                    progressed = true;
                } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    from.readable = false;
                } else if (errno != EINTR) {
                    breakSide(c, fromClient);
                    return;
                }
            }
            if (!c->dead && c->phase == Conn::Pumping && c->toUpstream.shut && c->toClient.shut) {
                closeConn(c);
                return;
            }
        }
    };

    auto failsafe = [&](Conn* c) {
        if (!c->dead && c->phase == Conn::Failsafe) {
            std::size_t moved = 0;
            if (flush(c->toClient, c->client, moved) != 0) {
                closeConn(c);
                return;
            }
            if (c->toClient.hasPending()) return;
            ::shutdown(c->client.fd, SHUT_WR);
            lingerClose(c, true);
            return;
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
        setTimer(c, Clock::now() + m_config.connectTimeout);
    };

    auto firstRead = [&](Conn* c) {
        while (!c->dead && c->phase == Conn::FirstRead && c->client.readable) {
            const ssize_t n = ::recv(c->client.fd, L.scratch.data(), m_config.firstChunkMax, 0);
            if (n > 0) {
                countRead(c, static_cast<std::size_t>(n));
                watchBytes(c, true, L.scratch.data(), static_cast<std::size_t>(n));
                const std::string_view chunk(L.scratch.data(), static_cast<std::size_t>(n));
                if (m_events.firstChunk) m_events.firstChunk(chunk);
                L.toSettle = true;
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
        case Conn::Salvage: salvage(c); break;
        case Conn::Failsafe:
        case Conn::Draining: failsafe(c); break;
        }
        if (!c->dead && c->phase == Conn::Pumping) pump(c);
    };

    // When the connection began to stall; nothing while it makes progress
    // (or its wait is not its own).
    auto stalledSince = [&](const Conn* c) -> std::optional<Clock::time_point> {
        if (c->dead || c->refused) return std::nullopt;
        if (c->phase != Conn::FirstRead && c->phase != Conn::Connecting && c->phase != Conn::Pumping)
            return std::nullopt;  // on its way out already
        if (c->toClient.hasPending() && L.now - c->untakenSince >= m_config.untakenLimit) return c->untakenSince;
        // A whole request, an answer arriving, or a server not taking the
        // request's bytes: none of these is the client's stall.
        if (!c->owing || c->toUpstream.hasPending() || c->watch.answerUnderWay()) return std::nullopt;
        if (L.now - c->owedSince < m_config.stallGrace) return std::nullopt;
        if (recentIn(c) >= m_config.stallMinBytes) return std::nullopt;
        return c->owedSince;
    };

    // At the cap: the connection stalled longest gives its slot up, else the
    // one at rest longest; nobody when every connection makes progress.
    auto slotToGive = [&]() -> Conn* {
        Conn* victim = nullptr;
        Clock::time_point since;
        for (Conn* c : L.conns) {
            const auto s = stalledSince(c);
            if (s && (!victim || *s < since)) {
                victim = c;
                since = *s;
            }
        }
        // A connection answered moments ago is about to send its next
        // request (a client's kept-alive connection between two calls): it
        // is not at rest yet. The list is longest first, so when its first
        // one is too young, all are.
        while (!victim && !L.resting.empty()) {
            Conn* r = L.resting.front();
            if (!canRest(r))
                unrest(r);
            else if (L.now - r->restingSince >= m_config.stallGrace)
                victim = r;
            else
                break;
        }
        return victim;
    };

    // A newcomer no slot could be made for: the limit reply, then the close.
    // It lingers like the failsafe reply (holding no slot), so that what
    // the client sends meanwhile does not turn the close into a reset that
    // loses the reply.
    auto refuse = [&](int fd) {
        if (m_config.limitReply.empty()) {
            ::close(fd);
            return;
        }
        if (L.refusing >= m_config.maxRefusing) {
            Conn::Side side{fd, false, true};
            std::size_t sent = 0;
            sendSome(side, m_config.limitReply.data(), m_config.limitReply.size(), sent);
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
            return;
        }
        auto* c = new Conn;
        c->refused = true;
        c->client.fd = fd;
        c->acceptedAt = L.now;
        L.conns.insert(c);
        ++L.refusing;
        if (!registerFd(fd, &c->clientHandle)) {
            closeConn(c);
            return;
        }
        c->client.readable = true;
        c->client.writable = true;
        c->phase = Conn::Failsafe;
        c->toClient.pending = m_config.limitReply;
        c->toClient.offset = 0;
        setTimer(c, L.now + m_config.drainAfterFailsafe);
        failsafe(c);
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
                        L.toSettle = true;
                    }
                    L.sparefd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                    continue;
                }
                return;  // EAGAIN or a passing error: wait for the next event
            }
            const bool counted = !isOwnProbeSource(reinterpret_cast<sockaddr*>(&peer));
            m_acceptedConnections.fetch_add(1);
            if (m_events.accepted) m_events.accepted(counted);
            L.toSettle = true;
            L.now = Clock::now();
            setNoDelay(fd);
            if (m_config.clientUnsentMax > 0) {
                const int unsent = static_cast<int>(std::min<std::size_t>(m_config.clientUnsentMax, INT_MAX));
                ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof(unsent));
            }
            if (m_openConnections.load() >= m_config.maxConnections) {
                Conn* victim = slotToGive();
                if (!victim) {
                    refuse(fd);
                    continue;
                }
                closeConn(victim);
            }
            auto* c = new Conn;
            c->client.fd = fd;
            c->acceptedAt = L.now;
            L.conns.insert(c);
            m_openConnections.fetch_add(1);
            // The first head is owed from the accept.
            openHead(c, c->acceptedAt, 1);
            c->owing = true;
            c->owedSince = c->acceptedAt;
            setTimer(c, c->acceptedAt + m_config.firstByteTimeout);
            if (!registerFd(fd, &c->clientHandle)) {
                closeConn(c);
                continue;
            }
            // What came with the connect is read now, not at the next wake-up.
            c->client.readable = true;
            c->client.writable = true;
            progress(c);
            review(c);
        }
    };

    while (!L.quit) {
        if (L.toSettle) {
            L.toSettle = false;
            if (m_events.settled) m_events.settled();
        }
        int timeout = -1;
        if (!L.ready.empty()) {
            timeout = 0;
        } else if (!L.timers.empty() || L.trimPending || !L.heads.empty()) {
            auto next = Clock::time_point::max();
            if (!L.timers.empty()) next = L.timers.begin()->first;
            if (L.trimPending) next = std::min(next, L.trimAt);
            if (!L.heads.empty()) next = std::min(next, L.heads.front()->headSince + m_config.headTimeout);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            timeout = static_cast<int>(std::max<long long>(0, left + 1));
        }
        const int n = ::epoll_wait(L.epfd, events.data(), static_cast<int>(events.size()), timeout);
        if (n < 0 && errno != EINTR) break;
        ++L.turn;
        L.now = Clock::now();
        // Connections that used up their budget in the last turn go on in
        // this one, after its events.
        L.again.clear();
        L.again.swap(L.ready);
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
            if (side.fd < 0) continue;  // that side was closed earlier in this batch
            if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) side.readable = true;
            if (ev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) side.writable = true;
            if ((ev & EPOLLERR) && c->phase == Conn::Pumping) {
                // A reset: what the side still holds is passed on before it closes.
                breakSide(c, h->kind == Handle::Client);
                review(c);
                continue;
            }
            if ((ev & EPOLLERR) && h->kind == Handle::Client && c->phase == Conn::Connecting) {
                closeConn(c);  // the client is gone before the upstream answered
                continue;
            }
            progress(c);
            review(c);
        }
        for (Conn* c : L.again) {
            c->queued = false;
            if (c->dead) continue;
            progress(c);
            review(c);
        }
        // Time-outs: silent clients, upstream connects that hang, closes
        // that wait too long for the other side to end, and request heads
        // that are not whole in time (however many bytes came).
        const auto now = Clock::now();
        L.now = now;
        while (!L.heads.empty() && L.heads.front()->headSince + m_config.headTimeout <= now) {
            Conn* c = L.heads.front();
            if (c->toUpstream.hasPending()) {
                // Not read on because the server is not taking what came
                // before: the client's time starts again.
                closeHead(c);
                openHead(c, now, c->headNumber);
                continue;
            }
            closeConn(c);
        }
        while (!L.timers.empty() && L.timers.begin()->first <= now) {
            Conn* c = L.timers.begin()->second;
            clearTimer(c);
            if (c->phase == Conn::Connecting)
                upstreamUnavailable(c, ETIMEDOUT);
            else
                closeConn(c);
        }
        if (!L.traced.empty()) {
            for (Conn* c : L.traced) m_events.turnRead(c->turnRead);
            L.traced.clear();
        }
        for (Conn* c : L.graveyard) {
            // Still queued? Remove it from the ready list first.
            if (c->queued) std::erase(L.ready, c);
            delete c;
        }
        L.graveyard.clear();
        if (L.trimPending && now >= L.trimAt) {
            L.trimPending = false;
            if (L.conns.empty()) ::malloc_trim(0);
        }
    }
}

}  // namespace vigil
