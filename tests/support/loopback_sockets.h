#pragma once
// Plain blocking loopback sockets for tests of the network services: a
// listener whose accepted connections are served by a handler on threads of
// their own (a stand-in for any upstream server), and client helpers with
// time-outs so that a failing test never hangs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vigil::test {

// An owned descriptor.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() { reset(); }
    Socket(Socket&& o) noexcept : m_fd(o.release()) {}
    Socket& operator=(Socket&& o) noexcept {
        if (this != &o) {
            reset();
            m_fd = o.release();
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() {
        const int f = m_fd;
        m_fd = -1;
        return f;
    }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

inline bool ipv6LoopbackAvailable() {
    Socket s(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    return ::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
}

// A listening socket on a loopback address ("127.0.0.1", "::1"); port 0 picks one.
// A numeric IPv4 or IPv6 address and a port; returns the address family.
inline int socketAddress(const char* host, std::uint16_t port, sockaddr_storage& ss, socklen_t& len) {
    ss = {};
    auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (::inet_pton(AF_INET, host, &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        len = sizeof(*a4);
        return AF_INET;
    }
    ::inet_pton(AF_INET6, host, &a6->sin6_addr);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(port);
    len = sizeof(*a6);
    return AF_INET6;
}

inline Socket listenOn(const char* host = "127.0.0.1", std::uint16_t port = 0, int backlog = 64) {
    sockaddr_storage ss;
    socklen_t len = 0;
    const int family = socketAddress(host, port, ss, len);
    Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return s;
    int one = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (family == AF_INET6) ::setsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(s.fd(), backlog) != 0) return Socket();
    return s;
}

inline std::uint16_t portOf(const Socket& s) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

// A loopback port with nothing listening on it (bound, then released).
inline std::uint16_t closedPort() {
    Socket s = listenOn("127.0.0.1", 0);
    return portOf(s);
}

// Blocking connect with a time-out; an invalid Socket when it fails. errOut
// receives the errno of the failure (ETIMEDOUT for the time-out).
inline Socket connectTo(std::uint16_t port, const char* host = "127.0.0.1", int timeoutMs = 3000,
                        int* errOut = nullptr) {
    sockaddr_storage ss;
    socklen_t len = 0;
    const int family = socketAddress(host, port, ss, len);
    Socket s(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    int err = 0;
    if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        if (errno != EINPROGRESS) {
            err = errno;
        } else {
            pollfd p{s.fd(), POLLOUT, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                err = ETIMEDOUT;
            } else {
                socklen_t el = sizeof(err);
                ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &el);
            }
        }
    }
    if (errOut) *errOut = err;
    if (err != 0) return Socket();
    const int flags = 0;
    ::fcntl(s.fd(), F_SETFL, flags);  // blocking from here on
    int one = 1;
    ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    timeval tv{10, 0};  // no test waits longer for one read or write
    ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(s.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    return s;
}

inline bool sendAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}
inline bool sendAll(int fd, const std::string& s) { return sendAll(fd, s.data(), s.size()); }

// Reads until end of stream (or an error or the socket's time-out).
// `ended` tells whether a clean end of stream was seen.
inline std::string recvAll(int fd, bool* ended = nullptr) {
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (ended) *ended = (r == 0);
            return out;
        }
        out.append(buf, static_cast<std::size_t>(r));
    }
}

// Reads exactly n bytes (less on end of stream, error or time-out).
inline std::string recvExactly(int fd, std::size_t n) {
    std::string out;
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
}

// Reads until `marker` has arrived (the marker included).
inline std::string recvUntil(int fd, const std::string& marker) {
    std::string out;
    char c;
    while (out.find(marker) == std::string::npos) {
        const ssize_t r = ::recv(fd, &c, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        out.push_back(c);
    }
    return out;
}

// A server on 127.0.0.1 that runs `handler` for every accepted connection on
// a thread of its own. The handler owns the descriptor for its duration; the
// server closes it afterwards.
class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;
    explicit LoopbackServer(Handler handler, const char* host = "127.0.0.1")
        : m_handler(std::move(handler)), m_listener(listenOn(host, 0, 1024)) {
        m_port = portOf(m_listener);
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackServer() {
        m_stopping = true;
        ::shutdown(m_listener.fd(), SHUT_RDWR);
        m_thread.join();
        std::vector<Worker> workers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
            workers.swap(m_workers);
        }
        for (auto& w : workers) w.thread.join();
    }
    std::uint16_t port() const { return m_port; }
    int accepted() const { return m_accepted.load(); }

private:
    void acceptLoop() {
        while (!m_stopping) {
            const int fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            timeval tv{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
            ++m_accepted;
            std::lock_guard<std::mutex> lock(m_mutex);
            // Workers that have finished are joined as new ones start, so a
            // long run of short connections does not pile up threads.
            std::erase_if(m_workers, [](Worker& w) {
                if (!w.done->load()) return false;
                w.thread.join();
                return true;
            });
            m_open.push_back(fd);
            auto done = std::make_shared<std::atomic<bool>>(false);
            m_workers.push_back({std::thread([this, fd, done] {
                                     m_handler(fd);
                                     std::lock_guard<std::mutex> l(m_mutex);
                                     std::erase(m_open, fd);
                                     ::close(fd);
                                     *done = true;
                                 }),
                                 done});
        }
    }

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    Handler m_handler;
    Socket m_listener;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<int> m_open;
    std::vector<Worker> m_workers;
};

}  // namespace vigil::test
