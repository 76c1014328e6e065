/*
 * Runs the relay's public face and its single loop thread. `listen` binds the loopback sockets on
 * the caller's thread and passes them to the loop with `post`. `post` queues closures under
 * `m_mutex`, wakes the loop through the eventfd, and may wait on `m_cv` until the closure has run.
 * Each pass of `run` settles, waits, dispatches what fired, resumes connections left from the last
 * turn's budget, expires deadlines and ends the turn. Dead connections are deleted only in
 * `endTurn`, so a `Conn` named by an event fired earlier in the same turn stays valid.
 * `ensureLoop` must run before `post`, which uses `m_loop->wakefd`.
 */
#include "platform/tcp_proxy_engine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/tcp_proxy_loop.h"

namespace vigil {

namespace {

// 512 relayed connections need over a thousand descriptors; lift the soft
// limit towards the hard one so they fit beside the rest of the application.
void raiseDescriptorLimit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    constexpr rlim_t wanted = 4096;
    if (lim.rlim_cur >= wanted) return;
    // For example, a soft limit of 1024 becomes 4096 when the hard limit is 524288 or unlimited,
    // but only 2048 when the hard limit is 2048; a failing `setrlimit` is ignored.
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, lim.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

// Returns the listening descriptor, or -1 with `err` set from the failing `socket`, `bind` or
// `listen`; the results of `setsockopt` are not checked.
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

// Returns 0 when `getsockname` fails; after a bind to port 0 it yields the port the kernel chose,
// so the IPv6 listener can take the same one.
std::uint16_t boundPort(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

ProgressLimits limitsOf(const TcpProxyConfig& c) {
    ProgressLimits l;
    l.headTimeout = c.headTimeout;
    l.stallWindow = c.stallWindow;
    l.stallMinBytes = c.stallMinBytes;
    l.stallGrace = c.stallGrace;
    l.untakenLimit = c.untakenLimit;
    l.idleBound = c.idleBound;
    return l;
}

}  // namespace

// ------------------------------------------------------------ public face

TcpProxyEngine::TcpProxyEngine(TcpProxyConfig config, TcpProxyEvents events)
    : m_config(std::move(config)), m_events(std::move(events)) {}

// Quit is posted without waiting; the loop ends after the turn that runs it, and only after the
// join is the `Loop`, with its sockets, deleted.
TcpProxyEngine::~TcpProxyEngine() {
    if (!m_loop) return;
    post([this] { m_loop->quit = true; }, false);
    if (m_thread.joinable()) m_thread.join();
    delete m_loop;
}

void TcpProxyEngine::ensureLoop() {
    if (m_loop) return;
    raiseDescriptorLimit();
    m_loop = new Loop(*this);
    // The `Loop` exists before the thread starts, so `run` never sees a null `m_loop`.
    m_thread = std::thread([this] { run(); });
}

void TcpProxyEngine::post(std::function<void()> fn, bool wait) {
    // Runs inline on the loop thread, where waiting for the loop to run the command would block it
    // forever.
    if (onLoopThread()) {
        fn();
        return;
    }
    auto done = std::make_shared<bool>(false);
    {
        // `done` is shared so the queued closure and this waiter see one flag; it is set under
        // `m_mutex` before the notify, so the wait's predicate cannot miss it.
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
    // Each write adds 1 to the eventfd's counter, and `runCommands` clears it with one read, so
    // several posts can share one wake-up.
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
    if (fd4 < 0) return std::string(std::strerror(err));
    const std::uint16_t actual = boundPort(fd4);
    int err6 = 0;
    const int fd6 = bindLoopback(AF_INET6, actual, err6);  // best-effort: IPv6 may be off
    // Set before the post returns, so a second `listen` call is refused even before the loop has
    // registered the sockets.
    m_listeningPort = actual;
    post(
        [this, fd4, fd6, actual] {
            Loop& L = *m_loop;
            L.listen4.fd = fd4;
            L.listen6.fd = fd6;
            for (Handle* h : {&L.listen4, &L.listen6}) {
                // `fd6` is -1 when the IPv6 bind failed; IPv4 alone then serves.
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
    // Waits, so on return the loop no longer polls either descriptor.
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

// ---------------------------------------------------------------- the loop

void TcpProxyEngine::run() {
    Loop& L = *m_loop;
    while (!L.quit) {
        // Events gathered in the last turn go to the host before the loop may sleep.
        L.settle();
        const int n = L.wait();
        // Only a wait error other than EINTR ends the loop.
        if (n < 0) break;
        for (int i = 0; i < n; ++i) L.dispatch(L.fired[static_cast<std::size_t>(i)]);
        L.continueQueued();
        L.expire();
        L.endTurn();
    }
}

TcpProxyEngine::Loop::Loop(TcpProxyEngine& e)
    : engine(e),
      config(e.m_config),
      events(e.m_events),
      limits(limitsOf(e.m_config)),
      turnBudget(std::max<std::size_t>(e.m_config.turnBudget, 1)),
      lookEvery(std::max<Clock::duration>(std::chrono::duration_cast<Clock::duration>(e.m_config.stallWindow) / 10,
                                          Clock::duration(1))),
      peerReads(e.m_config.peerDiagnostics, e.m_config.procNet) {
    epfd = ::epoll_create1(EPOLL_CLOEXEC);
    wakefd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // A held-back descriptor: closing it lets `dropWithSpare` accept and close a connection when
    // the process runs out of descriptors.
    sparefd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // With the defaults this is 65536 bytes, the larger of the two read sizes.
    scratch.resize(std::max(config.chunkMax, config.firstChunkMax));
    fired.resize(256);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &wakeHandle;
    ::epoll_ctl(epfd, EPOLL_CTL_ADD, wakefd, &ev);
    now = Clock::now();
}

TcpProxyEngine::Loop::~Loop() {
    for (Conn* c : conns) {
        if (c->client.fd >= 0) ::close(c->client.fd);
        if (c->upstream.fd >= 0) ::close(c->upstream.fd);
        delete c;
    }
    for (Conn* c : graveyard) delete c;
    for (int fd : {listen4.fd, listen6.fd, wakefd, epfd, sparefd})
        if (fd >= 0) ::close(fd);
}

// Hands what was accepted and first read on to the host once per wake-up,
// when the bytes of the turn are on their way.
void TcpProxyEngine::Loop::settle() {
    if (!toSettle) return;
    toSettle = false;
    if (events.settled) events.settled();
}

int TcpProxyEngine::Loop::wait() {
    // A zero timeout when connections wait from the last turn, so they go on without sleeping.
    const int timeout = ready.empty() ? waitMs() : 0;
    int n = ::epoll_wait(epfd, fired.data(), static_cast<int>(fired.size()), timeout);
    if (n < 0 && errno != EINTR) return -1;
    // EINTR becomes a turn with no events.
    n = std::max(n, 0);
    ++turn;
    now = Clock::now();
    // Connections that used up their budget in the last turn go on in this
    // one, after its events.
    again.clear();
    // `ready` is left empty, so connections queued during this turn wait for the next one.
    again.swap(ready);
    return n;
}

void TcpProxyEngine::Loop::dispatch(const epoll_event& ev) {
    auto* h = static_cast<Handle*>(ev.data.ptr);
    switch (h->kind) {
    case Handle::Wake: runCommands(); break;
    case Handle::Listener: listenerEvent(h, ev.events); break;
    case Handle::Client:
    case Handle::Upstream: connEvent(h, ev.events); break;
    }
}

void TcpProxyEngine::Loop::runCommands() {
    std::uint64_t v;
    [[maybe_unused]] auto r = ::read(wakefd, &v, sizeof(v));
    std::deque<std::function<void()>> cmds;
    {
        std::lock_guard<std::mutex> lock(engine.m_mutex);
        // The commands run after the lock is released; a waiting command locks `m_mutex` itself
        // and would otherwise block on the lock already held.
        cmds.swap(engine.m_commands);
    }
    for (auto& cmd : cmds) cmd();
}

void TcpProxyEngine::Loop::continueQueued() {
    for (Conn* c : again) {
        // Cleared before `progress`, so the connection can queue itself again if it runs out of
        // budget once more.
        c->queued = false;
        if (c->dead) continue;
        progress(c);
    }
}

void TcpProxyEngine::Loop::endTurn() {
    if (!traced.empty()) {
        for (Conn* c : traced) events.turnRead(c->turnRead);
        traced.clear();
    }
    for (Conn* c : graveyard) {
        // Still queued? Remove it from the ready list first.
        if (c->queued) std::erase(ready, c);
        delete c;
    }
    graveyard.clear();
    if (trimPending && now >= trimAt) {
        trimPending = false;
        // Trims only if no connection arrived before `trimAt`.
        if (conns.empty()) ::malloc_trim(0);
    }
}

}  // namespace vigil
