// Proxy benchmark, run by hand (see bench/proxy_bench.sh): the same workloads
// on loopback, direct to a stand-in upstream server and through three relays
// (this application's model proxy, socat in fork mode, haproxy in TCP mode),
// printed side by side.
//
//   proxy_bench [--relay PATH] [--socat PATH] [--haproxy PATH] [--quick] [--only 1,4,...] [--rounds N]
//
// Workloads:
//   1  bulk throughput on one connection, each direction, byte-exact check
//   2  small request/answer round trips on one kept-alive connection
//   3  a new connection per request: time to first byte, connections per second
//   4  a token stream: ~100-byte lines every 5-20 ms, header written apart
//   5  256 concurrent token streams while one bulk transfer runs
//   6  a fast upstream against a client that does not read: relay memory
//   7  10,000 connections in a row: relay descriptors before and after
// Timed figures are medians over rounds that each run every target once.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ------------------------------------------------------------------ basics

std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

constexpr std::size_t kPatternSize = 1 << 20;
std::vector<char> g_pattern;

void makePattern() {
    g_pattern.resize(kPatternSize);
    std::mt19937_64 gen(12345);
    for (std::size_t i = 0; i < kPatternSize; i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(g_pattern.data() + i, &v, 8);
    }
}

// Whether n received bytes equal the pattern from stream offset `at` on.
bool matchesPattern(const char* data, std::size_t n, std::uint64_t at) {
    bool same = true;
    for (std::size_t done = 0; done < n;) {
        const std::size_t off = (at + done) % kPatternSize;
        const std::size_t len = std::min<std::size_t>(n - done, kPatternSize - off);
        same = same && std::memcmp(data + done, g_pattern.data() + off, len) == 0;
        done += len;
    }
    return same;
}

bool sendAll(int fd, const char* p, std::size_t n);

// Sends n pattern bytes from stream offset 0.
bool sendPattern(int fd, std::uint64_t n) {
    for (std::uint64_t sent = 0; sent < n;) {
        const std::size_t off = sent % kPatternSize;
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n - sent, kPatternSize - off));
        if (!sendAll(fd, g_pattern.data() + off, chunk)) return false;
        sent += chunk;
    }
    return true;
}

void setNoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    setNoDelay(fd);
    return fd;
}

bool sendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}
bool sendAll(int fd, const std::string& s) { return sendAll(fd, s.data(), s.size()); }

bool recvExact(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void drainToEnd(int fd) {
    char buf[4096];
    while (::recv(fd, buf, sizeof(buf), 0) > 0) {
    }
}

std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size())));
    return v[i];
}

// ------------------------------------------------------------ the upstream

// A stand-in server on 127.0.0.1. Each connection names its workload in its
// first line:
//   DOWN n          send n pattern bytes, then close
//   UP n            read n bytes, check them against the pattern, answer OK/BAD
//   ECHO            send back whatever arrives
//   PING            answer PONG and close
//   STREAM k seed   a header, then k ~100-byte lines 5-20 ms apart, each
//                   stamped with its send time, then close
class Upstream {
public:
    Upstream() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(m_listener, 4096);
        socklen_t len = sizeof(a);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~Upstream() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    std::uint16_t port() const { return m_port; }

private:
    void acceptLoop() {
        while (!m_stop) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE) continue;
                return;
            }
            setNoDelay(fd);
            std::thread([fd] {
                serve(fd);
                ::close(fd);
            }).detach();
        }
    }

    static void serve(int fd) {
        std::string line;
        char c;
        while (line.size() < 256) {
            const ssize_t r = ::recv(fd, &c, 1, 0);
            if (r <= 0) return;
            if (c == '\n') break;
            line.push_back(c);
        }
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "DOWN") {
            std::uint64_t n = 0;
            in >> n;
            sendPattern(fd, n);
        } else if (verb == "UP") {
            std::uint64_t n = 0;
            in >> n;
            std::vector<char> buf(256 * 1024);
            std::uint64_t got = 0;
            bool ok = true;
            while (got < n) {
                const ssize_t r = ::recv(fd, buf.data(), std::min<std::uint64_t>(buf.size(), n - got), 0);
                if (r <= 0) return;
                if (!matchesPattern(buf.data(), static_cast<std::size_t>(r), got)) ok = false;
                got += static_cast<std::uint64_t>(r);
            }
            sendAll(fd, ok ? std::string("OK\n") : std::string("BAD\n"));
        } else if (verb == "ECHO") {
            char buf[65536];
            for (;;) {
                const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
                if (r <= 0) return;
                if (!sendAll(fd, buf, static_cast<std::size_t>(r))) return;
            }
        } else if (verb == "PING") {
            sendAll(fd, std::string("PONG\n"));
        } else if (verb == "STREAM") {
            int lines = 0;
            unsigned seed = 0;
            in >> lines >> seed;
            std::mt19937 gen(seed);
            std::uniform_int_distribution<int> gap(5000, 20000);
            if (!sendAll(fd, std::string("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n"
                                         "Transfer-Encoding: chunked\r\n\r\n")))
                return;
            for (int i = 0; i < lines; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(gap(gen)));
                char head[64];
                std::snprintf(head, sizeof(head), "{\"t\":%020" PRId64 ",\"token\":\"", nowNs());
                std::string l(head);
                l.append(99 - l.size() - 3, 'x');
                l += "\"}\n";
                if (!sendAll(fd, l)) return;
            }
        }
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// -------------------------------------------------------- relay processes

struct Target {
    std::string name;
    std::uint16_t port = 0;
    pid_t pid = 0;  // 0: direct, no relay process
};

std::vector<pid_t> processTree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
            if (p <= 0) continue;
            std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
            std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto close = s.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(s.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            children[ppid].push_back(p);
        }
        ::closedir(d);
    }
    std::vector<pid_t> out{root};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (pid_t c : children[out[i]]) out.push_back(c);
    return out;
}

long rssKiB(pid_t root) {
    long total = 0;
    for (pid_t p : processTree(root)) {
        std::ifstream st("/proc/" + std::to_string(p) + "/status");
        std::string key;
        while (st >> key) {
            if (key == "VmRSS:") {
                long v = 0;
                st >> v;
                total += v;
                break;
            }
            std::string rest;
            std::getline(st, rest);
        }
    }
    return total;
}

long openFds(pid_t root) {
    long total = 0;
    for (pid_t p : processTree(root)) {
        if (DIR* d = ::opendir(("/proc/" + std::to_string(p) + "/fd").c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') ++total;
            ::closedir(d);
        }
    }
    return total;
}

pid_t spawn(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

bool waitAccepting(std::uint16_t port, pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        const int fd = connectTo(port);
        if (fd >= 0) {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

void stopProcess(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string g_tmpDir;

std::optional<Target> startRelay(const std::string& name, const std::string& path, std::uint16_t upstreamPort) {
    Target t;
    t.name = name;
    t.port = freePort();
    std::vector<std::string> argv;
    if (name == "ours") {
        argv = {path, std::to_string(t.port), std::to_string(upstreamPort)};
    } else if (name == "socat") {
        argv = {path, "TCP-LISTEN:" + std::to_string(t.port) + ",bind=127.0.0.1,reuseaddr,fork,nodelay",
                "TCP:127.0.0.1:" + std::to_string(upstreamPort) + ",nodelay"};
    } else {
        const std::string cfg = g_tmpDir + "/haproxy.cfg";
        std::ofstream f(cfg);
        f << "global\n  maxconn 4096\n"
          << "defaults\n  mode tcp\n  timeout connect 5s\n  timeout client 1h\n  timeout server 1h\n"
          << "listen relay\n  bind 127.0.0.1:" << t.port << "\n  server up 127.0.0.1:" << upstreamPort << "\n";
        f.close();
        argv = {path, "-db", "-f", cfg};
    }
    t.pid = spawn(argv);
    if (!waitAccepting(t.port, t.pid)) {
        std::fprintf(stderr, "proxy_bench: %s did not start (%s)\n", name.c_str(), path.c_str());
        stopProcess(t.pid);
        return std::nullopt;
    }
    return t;
}

// --------------------------------------------------------------- workloads

struct Results {
    double downGiBs = 0, upGiBs = 0;
    bool exact = true;
    double rttP50 = 0, rttP99 = 0;
    double ttfbP50 = 0, ttfbP99 = 0, connPerSec = 0;
    double lineP50 = 0, lineP99 = 0, lineMax = 0;
    double mixedP99 = 0, mixedMax = 0, mixedBulkGiBs = 0;
    long rssGrowthKiB = -1, rssBaseKiB = -1;
    long fdsBefore = -1, fdsAfter = -1;
};

struct Sizes {
    int rounds = 3;           // every timed workload runs this often; figures are medians
    bool firstRound = true;   // memory and descriptor workloads run in the first round only
    std::string only;  // workload numbers to run ("" = all)
    bool runs(char n) const { return only.empty() || only.find(n) != std::string::npos; }
    std::uint64_t bulkBytes = 2ULL << 30;
    int roundTrips = 20000;
    int newConnections = 3000;
    int streamLines = 200;
    int mixedStreams = 256;
    int mixedLines = 100;
    std::uint64_t mixedBulkBytes = 2ULL << 30;
    int rowConnections = 10000;
};

// Downloads n bytes, checking them against the pattern; seconds or -1.
double download(std::uint16_t port, std::uint64_t n, bool& exact) {
    const int fd = connectTo(port);
    if (fd < 0) return -1;
    const std::int64_t t0 = nowNs();
    sendAll(fd, "DOWN " + std::to_string(n) + "\n");
    std::vector<char> buf(256 * 1024);
    std::uint64_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, buf.data(), buf.size(), 0);
        if (r <= 0) break;
        if (!matchesPattern(buf.data(), static_cast<std::size_t>(r), got)) exact = false;
        got += static_cast<std::uint64_t>(r);
    }
    const std::int64_t t1 = nowNs();
    if (got != n) exact = false;
    ::close(fd);
    return static_cast<double>(t1 - t0) / 1e9;
}

double upload(std::uint16_t port, std::uint64_t n, bool& exact) {
    const int fd = connectTo(port);
    if (fd < 0) return -1;
    const std::int64_t t0 = nowNs();
    sendAll(fd, "UP " + std::to_string(n) + "\n");
    sendPattern(fd, n);
    char reply[3] = {};
    const bool answered = recvExact(fd, reply, 3);
    const std::int64_t t1 = nowNs();
    if (!answered || std::string(reply, 3) != "OK\n") exact = false;
    ::close(fd);
    return static_cast<double>(t1 - t0) / 1e9;
}

// Per-line delays (µs) of one token stream.
std::vector<double> streamDelays(std::uint16_t port, int lines, unsigned seed) {
    std::vector<double> out;
    const int fd = connectTo(port);
    if (fd < 0) return out;
    sendAll(fd, "STREAM " + std::to_string(lines) + " " + std::to_string(seed) + "\n");
    std::string pending;
    char buf[8192];
    bool header = true;
    for (;;) {
        const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
        if (r <= 0) break;
        const std::int64_t at = nowNs();
        pending.append(buf, static_cast<std::size_t>(r));
        if (header) {
            const auto end = pending.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            pending.erase(0, end + 4);
            header = false;
        }
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            const std::int64_t sentAt = std::strtoll(pending.c_str() + 5, nullptr, 10);
            out.push_back(static_cast<double>(at - sentAt) / 1000.0);
            pending.erase(0, nl + 1);
        }
    }
    ::close(fd);
    return out;
}

Results run(const Target& t, const Sizes& s) {
    Results r;
    std::fprintf(stderr, "  %s: bulk...", t.name.c_str());

    // 1. Bulk, best of two per direction.
    for (int i = 0; i < (s.runs('1') ? 2 : 0); ++i) {
        const double d = download(t.port, s.bulkBytes, r.exact);
        const double u = upload(t.port, s.bulkBytes, r.exact);
        const double gib = static_cast<double>(s.bulkBytes) / static_cast<double>(1ULL << 30);
        if (d > 0) r.downGiBs = std::max(r.downGiBs, gib / d);
        if (u > 0) r.upGiBs = std::max(r.upGiBs, gib / u);
    }

    // 2. Round trips on one kept-alive connection.
    if (s.runs('2')) {
        std::fprintf(stderr, " round trips...");
        const int fd = connectTo(t.port);
        sendAll(fd, std::string("ECHO\n"));
        char msg[64];
        std::memset(msg, 'r', sizeof(msg));
        char back[64];
        std::vector<double> rtt;
        for (int i = 0; i < s.roundTrips + 1000; ++i) {
            const std::int64_t t0 = nowNs();
            sendAll(fd, msg, sizeof(msg));
            if (!recvExact(fd, back, sizeof(back))) break;
            if (i >= 1000) rtt.push_back(static_cast<double>(nowNs() - t0) / 1000.0);
        }
        ::close(fd);
        r.rttP50 = percentile(rtt, 50);
        r.rttP99 = percentile(rtt, 99);
    }

    // 3. A new connection per request.
    if (s.runs('3')) {
        std::fprintf(stderr, " new connections...");
        std::vector<double> ttfb;
        const std::int64_t start = nowNs();
        for (int i = 0; i < s.newConnections; ++i) {
            const std::int64_t t0 = nowNs();
            const int fd = connectTo(t.port);
            if (fd < 0) continue;
            sendAll(fd, std::string("PING\n"));
            char c;
            if (::recv(fd, &c, 1, 0) == 1) ttfb.push_back(static_cast<double>(nowNs() - t0) / 1000.0);
            drainToEnd(fd);
            ::close(fd);
        }
        const double secs = static_cast<double>(nowNs() - start) / 1e9;
        r.ttfbP50 = percentile(ttfb, 50);
        r.ttfbP99 = percentile(ttfb, 99);
        r.connPerSec = static_cast<double>(ttfb.size()) / secs;
    }

    // 4. One token stream.
    if (s.runs('4')) {
        std::fprintf(stderr, " stream...");
        const auto d = streamDelays(t.port, s.streamLines, 7);
        r.lineP50 = percentile(d, 50);
        r.lineP99 = percentile(d, 99);
        r.lineMax = d.empty() ? 0 : *std::max_element(d.begin(), d.end());
    }

    // 5. Many streams beside one bulk transfer.
    if (s.runs('5')) {
        std::fprintf(stderr, " mixed...");
        std::mutex m;
        std::vector<double> all;
        std::vector<std::thread> threads;
        std::atomic<bool> bulkExact{true};
        double bulkSecs = 0;
        std::thread bulk([&] {
            bool exact = true;
            bulkSecs = download(t.port, s.mixedBulkBytes, exact);
            bulkExact = exact;
        });
        for (int i = 0; i < s.mixedStreams; ++i) {
            threads.emplace_back([&, i] {
                const auto d = streamDelays(t.port, s.mixedLines, 100 + static_cast<unsigned>(i));
                std::lock_guard<std::mutex> lock(m);
                all.insert(all.end(), d.begin(), d.end());
            });
        }
        for (auto& th : threads) th.join();
        bulk.join();
        if (!bulkExact) r.exact = false;
        r.mixedP99 = percentile(all, 99);
        r.mixedMax = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
        if (bulkSecs > 0) r.mixedBulkGiBs = static_cast<double>(s.mixedBulkBytes) / static_cast<double>(1ULL << 30) / bulkSecs;
        if (static_cast<int>(all.size()) != s.mixedStreams * s.mixedLines)
            std::fprintf(stderr, "[%zu of %d lines]", all.size(), s.mixedStreams * s.mixedLines);
    }

    // 6. A client that does not read.
    if (t.pid > 0 && s.runs('6') && s.firstRound) {
        std::fprintf(stderr, " slow reader...");
        r.rssBaseKiB = rssKiB(t.pid);
        const int fd = connectTo(t.port);
        int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sendAll(fd, std::string("DOWN 17179869184\n"));
        long peak = r.rssBaseKiB;
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            peak = std::max(peak, rssKiB(t.pid));
        }
        r.rssGrowthKiB = peak - r.rssBaseKiB;
        ::close(fd);
    }

    // 7. Connections in a row.
    if (t.pid > 0 && s.runs('7') && s.firstRound) {
        std::fprintf(stderr, " %d connections...", s.rowConnections);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        r.fdsBefore = openFds(t.pid);
        for (int i = 0; i < s.rowConnections; ++i) {
            const int fd = connectTo(t.port);
            if (fd < 0) continue;
            sendAll(fd, std::string("PING\n"));
            drainToEnd(fd);
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r.fdsAfter = openFds(t.pid);
    }
    std::fprintf(stderr, " done\n");
    return r;
}

// The median of each timed figure over the rounds (a round runs every
// target once, so all targets meet the same background load); memory and
// descriptor figures come from the first round.
Results combine(const std::vector<Results>& rounds) {
    Results out = rounds.front();
    auto median = [&](double Results::*field) {
        std::vector<double> v;
        for (const Results& r : rounds) v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        out.*field = v[v.size() / 2];
    };
    for (double Results::*f : {&Results::downGiBs, &Results::upGiBs, &Results::rttP50, &Results::rttP99,
                               &Results::ttfbP50, &Results::ttfbP99, &Results::connPerSec, &Results::lineP50,
                               &Results::lineP99, &Results::lineMax, &Results::mixedP99, &Results::mixedMax,
                               &Results::mixedBulkGiBs})
        median(f);
    for (const Results& r : rounds) out.exact = out.exact && r.exact;
    return out;
}

// ------------------------------------------------------------------ report

std::string fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof(b), "%.*f", decimals, v);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::string self(argv[0]);
    char exe[4096] = {};
    if (::readlink("/proc/self/exe", exe, sizeof(exe) - 1) > 0) self = exe;
    std::string relay = self.substr(0, self.rfind('/') + 1) + "proxy_bench_relay";
    std::string socat = "socat", haproxy = "haproxy";
    Sizes sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--relay" && i + 1 < argc) relay = argv[++i];
        else if (a == "--socat" && i + 1 < argc) socat = argv[++i];
        else if (a == "--haproxy" && i + 1 < argc) haproxy = argv[++i];
        else if (a == "--only" && i + 1 < argc) sizes.only = argv[++i];
        else if (a == "--rounds" && i + 1 < argc) sizes.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--quick") {
            sizes.bulkBytes = sizes.mixedBulkBytes = 256ULL << 20;
            sizes.roundTrips = 3000;
            sizes.newConnections = 500;
            sizes.streamLines = 60;
            sizes.mixedStreams = 64;
            sizes.mixedLines = 40;
            sizes.rowConnections = 2000;
        } else {
            std::fprintf(stderr, "usage: %s [--relay PATH] [--socat PATH] [--haproxy PATH] [--quick] [--only 1,4,...] [--rounds N]\n",
                         argv[0]);
            return 2;
        }
    }
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    makePattern();
    char tmpl[] = "/tmp/proxy-bench-XXXXXX";
    g_tmpDir = ::mkdtemp(tmpl);

    Upstream upstream;
    std::vector<Target> targets{{"direct", upstream.port(), 0}};
    for (const auto& [name, path] : std::vector<std::pair<std::string, std::string>>{
             {"ours", relay}, {"socat", socat}, {"haproxy", haproxy}}) {
        if (auto t = startRelay(name, path, upstream.port())) targets.push_back(*t);
    }

    std::fprintf(stderr, "proxy_bench: upstream on 127.0.0.1:%u\n", upstream.port());
    std::vector<std::vector<Results>> perTarget(targets.size());
    for (int round = 0; round < sizes.rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, sizes.rounds);
        sizes.firstRound = round == 0;
        for (std::size_t i = 0; i < targets.size(); ++i) perTarget[i].push_back(run(targets[i], sizes));
    }
    std::vector<Results> results;
    for (const auto& rounds : perTarget) results.push_back(combine(rounds));
    for (const Target& t : targets) stopProcess(t.pid);
    ::unlink((g_tmpDir + "/haproxy.cfg").c_str());
    ::rmdir(g_tmpDir.c_str());

    const Results& direct = results[0];
    auto row = [&](const char* label, const std::function<std::string(const Results&, bool isDirect)>& cell) {
        std::printf("| %-44s |", label);
        for (std::size_t i = 0; i < results.size(); ++i) std::printf(" %12s |", cell(results[i], i == 0).c_str());
        std::printf("\n");
    };
    std::printf("| %-44s |", "workload / figure");
    for (const Target& t : targets) std::printf(" %12s |", t.name.c_str());
    std::printf("\n|%s|", std::string(46, '-').c_str());
    for (std::size_t i = 0; i < targets.size(); ++i) std::printf("%s|", std::string(14, '-').c_str());
    std::printf("\n");
    const auto dash = std::string("-");
    row("1 bulk client->server GiB/s", [](const Results& r, bool) { return fixed(r.upGiBs, 2); });
    row("1 bulk server->client GiB/s", [](const Results& r, bool) { return fixed(r.downGiBs, 2); });
    row("1 bytes exact (all workloads)", [](const Results& r, bool) { return std::string(r.exact ? "yes" : "NO"); });
    row("2 round trip p50 us", [](const Results& r, bool) { return fixed(r.rttP50, 1); });
    row("2 round trip p99 us", [](const Results& r, bool) { return fixed(r.rttP99, 1); });
    row("2 added p50 us", [&](const Results& r, bool d) { return d ? dash : fixed(r.rttP50 - direct.rttP50, 1); });
    row("2 added p99 us", [&](const Results& r, bool d) { return d ? dash : fixed(r.rttP99 - direct.rttP99, 1); });
    row("3 time to first byte p50 us", [](const Results& r, bool) { return fixed(r.ttfbP50, 1); });
    row("3 added time to first byte p50 us",
        [&](const Results& r, bool d) { return d ? dash : fixed(r.ttfbP50 - direct.ttfbP50, 1); });
    row("3 connections per second", [](const Results& r, bool) { return fixed(r.connPerSec, 0); });
    row("4 line delay p50 us", [](const Results& r, bool) { return fixed(r.lineP50, 1); });
    row("4 line delay p99 us", [](const Results& r, bool) { return fixed(r.lineP99, 1); });
    row("4 added line delay p99 us", [&](const Results& r, bool d) { return d ? dash : fixed(r.lineP99 - direct.lineP99, 1); });
    row("4 line delay max us", [](const Results& r, bool) { return fixed(r.lineMax, 1); });
    row("5 256 streams + bulk: line p99 us", [](const Results& r, bool) { return fixed(r.mixedP99, 1); });
    row("5 256 streams + bulk: line max us", [](const Results& r, bool) { return fixed(r.mixedMax, 1); });
    row("5 bulk beside the streams GiB/s", [](const Results& r, bool) { return fixed(r.mixedBulkGiBs, 2); });
    row("6 relay RSS at rest KiB", [&](const Results& r, bool d) { return d ? dash : std::to_string(r.rssBaseKiB); });
    row("6 RSS growth, client not reading KiB", [&](const Results& r, bool d) { return d ? dash : std::to_string(r.rssGrowthKiB); });
    row("7 relay descriptors before -> after",
        [&](const Results& r, bool d) { return d ? dash : std::to_string(r.fdsBefore) + " -> " + std::to_string(r.fdsAfter); });

    // Targets for this application's relay.
    const Results* ours = nullptr;
    const Results* socatR = nullptr;
    const Results* haproxyR = nullptr;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].name == "ours") ours = &results[i];
        if (targets[i].name == "socat") socatR = &results[i];
        if (targets[i].name == "haproxy") haproxyR = &results[i];
    }
    if (ours) {
        auto check = [](const char* what, bool ok) { std::printf("%s %s\n", ok ? "[met]   " : "[MISSED]", what); };
        std::printf("\n");
        check("throughput >= 0.8 x direct, both directions",
              ours->upGiBs >= 0.8 * direct.upGiBs && ours->downGiBs >= 0.8 * direct.downGiBs);
        if (socatR)
            check("throughput above socat, both directions",
                  ours->upGiBs > socatR->upGiBs && ours->downGiBs > socatR->downGiBs);
        check("added round-trip p50 <= 25 us", ours->rttP50 - direct.rttP50 <= 25.0);
        if (haproxyR) check("added round-trip p50 not above haproxy's", ours->rttP50 <= haproxyR->rttP50);
        check("token stream p99 below 1 ms", ours->lineP99 < 1000.0);
        check("bytes exact", ours->exact);
        check("memory bounded with a client that does not read (< 1 MiB growth)", ours->rssGrowthKiB < 1024);
        check("descriptors back at the baseline", ours->fdsAfter <= ours->fdsBefore);
    }
    return 0;
}
