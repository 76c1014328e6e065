#include "platform/tcp_connect_probe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace vigil {

namespace {

using Clock = std::chrono::steady_clock;

// Source ports of recent probes, per address family. Kept for a few seconds
// because a listener may accept the connection after the probe has closed it.
struct ProbeSource {
    int family;
    std::uint16_t port;
    Clock::time_point at;
};

constexpr auto kSourceMemory = std::chrono::seconds(10);

// Function-local statics are built on first use, so the list and its mutex exist before any caller
// in any thread reaches them.
std::mutex& sourcesMutex() {
    static std::mutex m;
    return m;
}
std::vector<ProbeSource>& sources() {
    static std::vector<ProbeSource> s;
    return s;
}

void pruneLocked(Clock::time_point now) {
    auto& s = sources();
    std::erase_if(s, [now](const ProbeSource& p) { return now - p.at > kSourceMemory; });
}

void rememberSource(int family, std::uint16_t port) {
    std::lock_guard<std::mutex> lock(sourcesMutex());
    const auto now = Clock::now();
    pruneLocked(now);
    sources().push_back({family, port, now});
}

// Closes the socket on every return path of connectOnce.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

enum class Attempt { Connected, Failed, TimedOut };

// One non-blocking connect to the loopback address of `family`, bound to a
// source port that is recorded before the connect starts.
Attempt connectOnce(int family, std::uint16_t port, Clock::time_point deadline) {
    Fd s;
    s.fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.fd < 0) return Attempt::Failed;

    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t len = 0;
    if (family == AF_INET) {
        auto* l = reinterpret_cast<sockaddr_in*>(&local);
        l->sin_family = AF_INET;
        l->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto* r = reinterpret_cast<sockaddr_in*>(&remote);
        *r = *l;
        r->sin_port = htons(port);
        len = sizeof(sockaddr_in);
    } else {
        auto* l = reinterpret_cast<sockaddr_in6*>(&local);
        l->sin6_family = AF_INET6;
        l->sin6_addr = in6addr_loopback;
        auto* r = reinterpret_cast<sockaddr_in6*>(&remote);
        *r = *l;
        r->sin6_port = htons(port);
        len = sizeof(sockaddr_in6);
    }
    // Port 0 in local lets bind pick an ephemeral port, and getsockname then reads which one was
    // chosen.
    if (::bind(s.fd, reinterpret_cast<sockaddr*>(&local), len) != 0) return Attempt::Failed;
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof(bound);
    if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&bound), &boundLen) != 0) return Attempt::Failed;
    const std::uint16_t sourcePort = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                                       : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    // Recorded before connect, because on loopback the listener may accept the connection before
    // connect returns.
    rememberSource(family, sourcePort);

    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&remote), len) == 0) return Attempt::Connected;
    // EINPROGRESS means the non-blocking connect is under way; any other error counts as a
    // failure.
    if (errno != EINPROGRESS) return Attempt::Failed;

    for (;;) {
        // The remaining time is recomputed on each pass, so a poll interrupted by a signal resumes
        // with what is left of the deadline, not the full limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Attempt::TimedOut;
        pollfd p{s.fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0) {
            if (errno == EINTR) continue;
            return Attempt::Failed;
        }
        if (r == 0) return Attempt::TimedOut;
        int err = 0;
        socklen_t errLen = sizeof(err);
        // Writability only shows that the connect has finished; SO_ERROR tells whether it
        // succeeded, and a refusal shows up here as a nonzero error.
        if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0) return Attempt::Failed;
        return err == 0 ? Attempt::Connected : Attempt::Failed;
    }
}

}  // namespace

ProbeOutcome probeLocalPort(std::int64_t port, std::chrono::milliseconds limit) {
    // Ports outside 1..65535 are rejected before any socket is created.
    if (port < 1 || port > 65535) return ProbeOutcome::Invalid;
    // One deadline covers both attempts, so the IPv6 attempt gets only what the IPv4 attempt left
    // of the limit.
    const auto deadline = Clock::now() + limit;
    const auto p = static_cast<std::uint16_t>(port);
    switch (connectOnce(AF_INET, p, deadline)) {
    case Attempt::Connected: return ProbeOutcome::Connected;
    case Attempt::TimedOut: return ProbeOutcome::TimedOut;
    case Attempt::Failed: break;
    }
    // Servers that listen on ::1 only ("localhost" on many Linux set-ups).
    switch (connectOnce(AF_INET6, p, deadline)) {
    case Attempt::Connected: return ProbeOutcome::Connected;
    case Attempt::TimedOut: return ProbeOutcome::TimedOut;
    case Attempt::Failed: break;
    }
    // Refused stands for every failure of both attempts, including socket and bind errors.
    return ProbeOutcome::Refused;
}

// Only loopback peers can be probes. A matching family and port erases the entry, so each probe
// source is recognised only once.
bool isOwnProbeSource(const sockaddr* addr) {
    if (!addr) return false;
    int family = addr->sa_family;
    std::uint16_t port = 0;
    if (family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(addr);
        if (ntohl(a->sin_addr.s_addr) != INADDR_LOOPBACK) return false;
        port = ntohs(a->sin_port);
    } else if (family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(addr);
        if (!IN6_IS_ADDR_LOOPBACK(&a->sin6_addr)) return false;
        port = ntohs(a->sin6_port);
    } else {
        return false;
    }
    std::lock_guard<std::mutex> lock(sourcesMutex());
    pruneLocked(Clock::now());
    auto& s = sources();
    for (auto it = s.begin(); it != s.end(); ++it) {
        if (it->family == family && it->port == port) {
            s.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace vigil
