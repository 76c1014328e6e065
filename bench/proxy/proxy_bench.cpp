// Proxy benchmark, run by hand (see bench/proxy_bench.sh): the same workloads
// on loopback, direct to a stand-in upstream server and through four relays
// (this application's model proxy, socat in fork mode, haproxy in TCP mode as
// shipped, and haproxy set up for bulk relaying: see kHaproxyTuning), printed
// side by side.
//
//   proxy_bench [--relay PATH] [--socat PATH] [--haproxy PATH] [--quick]
//               [--only 1,4,...] [--rounds N] [--turns 16384,65536,...]
//               [--stream-lines N] [--mixed-streams N]
//               [--client-cores LIST] [--server-cores LIST] [--relay-cores LIST]
//   proxy_bench --self-test     checks the round and verdict logic, runs nothing
//
// Workloads:
//   1  bulk throughput on one connection, each direction, byte-exact check
//   2  small request/answer round trips on one kept-alive connection; each
//      round trip is also made directly right beside it, so the added delay
//      is measured per request
//   3  a new connection per request: time to first byte, connections per second
//   4  a token stream (~100-byte lines every 5-20 ms, header written apart),
//      every line written at the same moment to a direct and a relayed
//      connection, so the added delay is measured per line; lines are checked
//   5  256 concurrent token streams while one bulk download runs for a fixed
//      time; lost or corrupted lines fail the workload
//   6  a fast upstream against a client that does not read: relay memory
//   7  10,000 connections in a row and the hostile cases (silent connections
//      past the cap, answers followed by a reset, a 10 MB header the server
//      refuses, clients that reset mid-answer): relay descriptors and memory
//      before and after
// The load generator, the stand-in server and the relays run on stated cores
// (by default split from the cores this process may run on). Every round runs
// every target once, in an order turned by one place each round. Each timed
// figure shows its median and the rounds each relay won; ours gets a verdict
// against each haproxy only where one side won most rounds.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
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

// Nearest-rank percentile.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(v.size()));
    const std::size_t i = static_cast<std::size_t>(std::max(1.0, rank)) - 1;
    return v[std::min(i, v.size() - 1)];
}

// ------------------------------------------------------------ the upstream

// The cores the stand-in server's threads run on (set before it starts).
cpu_set_t g_serverCores;
bool g_pinServer = false;

// One line of a token stream: 99 bytes, its index and the send time in ns.
constexpr std::size_t kLineSize = 99;
std::string streamLine(int index, std::int64_t sentNs) {
    char head[64];
    std::snprintf(head, sizeof(head), "{\"t\":%020" PRId64 ",\"i\":%07d,\"token\":\"", sentNs, index);
    std::string l(head);
    l.append(kLineSize - l.size() - 3, 'x');
    l += "\"}\n";
    return l;
}
const std::string kStreamHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n\r\n";

// Parses one received line; false when it is not a well-formed stream line.
bool parseLine(const std::string& l, int& index, std::int64_t& sentNs) {
    if (l.size() != kLineSize || l.compare(0, 5, "{\"t\":") != 0 || l.compare(25, 5, ",\"i\":") != 0 ||
        l.compare(37, 10, ",\"token\":\"") != 0 || l.compare(kLineSize - 3, 3, "\"}\n") != 0)
        return false;
    for (std::size_t i = 47; i < kLineSize - 3; ++i)
        if (l[i] != 'x') return false;
    for (std::size_t i : {5, 30})
        for (std::size_t k = i; k < (i == 5 ? 25u : 37u); ++k)
            if (l[k] < '0' || l[k] > '9') return false;
    sentNs = std::strtoll(l.c_str() + 5, nullptr, 10);
    index = std::atoi(l.c_str() + 30);
    return true;
}

// A stand-in server on 127.0.0.1. Each connection names its workload in its
// first line:
//   DOWN n          send n pattern bytes, then close
//   UP n            read n bytes, check them against the pattern, answer OK/BAD
//   ECHO            send back whatever arrives
//   PING            answer PONG and close
//   STREAM k seed   a header, then k lines 5-20 ms apart, then close
//   TEE k seed id   the same, but the two connections that name the same id
//                   get every line at the same moment (order alternating)
//   RESET n         send n pattern bytes, then reset the connection
//   REFUSE          read 8 KiB, answer 431, close with the rest unread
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
        // Threads inherit this one's cores.
        if (g_pinServer) ::sched_setaffinity(0, sizeof(g_serverCores), &g_serverCores);
        while (!m_stop) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE) continue;
                return;
            }
            setNoDelay(fd);
            std::thread([this, fd] {
                if (serve(fd)) ::close(fd);
            }).detach();
        }
    }

    struct Tee {
        int first = -1;
        bool done = false;
    };

    static void streamTo(const std::vector<int>& fds, int lines, unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> gap(5000, 20000);
        for (int fd : fds)
            if (!sendAll(fd, kStreamHeader)) return;
        for (int i = 0; i < lines; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(gap(gen)));
            const std::string l = streamLine(i, nowNs());
            for (std::size_t k = 0; k < fds.size(); ++k) {
                const int fd = fds[(k + static_cast<std::size_t>(i)) % fds.size()];
                if (!sendAll(fd, l)) return;
            }
        }
    }

    // False when the descriptor was already closed here.
    bool serve(int fd) {
        std::string line;
        char c;
        while (line.size() < 256) {
            const ssize_t r = ::recv(fd, &c, 1, 0);
            if (r <= 0) return true;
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
                if (r <= 0) return true;
                if (!matchesPattern(buf.data(), static_cast<std::size_t>(r), got)) ok = false;
                got += static_cast<std::uint64_t>(r);
            }
            sendAll(fd, ok ? std::string("OK\n") : std::string("BAD\n"));
        } else if (verb == "ECHO") {
            char buf[65536];
            for (;;) {
                const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
                if (r <= 0) return true;
                if (!sendAll(fd, buf, static_cast<std::size_t>(r))) return true;
            }
        } else if (verb == "PING") {
            sendAll(fd, std::string("PONG\n"));
        } else if (verb == "STREAM") {
            int lines = 0;
            unsigned seed = 0;
            in >> lines >> seed;
            streamTo({fd}, lines, seed);
        } else if (verb == "TEE") {
            int lines = 0;
            unsigned seed = 0;
            std::string id;
            in >> lines >> seed >> id;
            std::unique_lock<std::mutex> lock(m_teeMutex);
            Tee& tee = m_tees[id];
            if (tee.first < 0) {
                tee.first = fd;
                m_teeCv.wait(lock, [&] { return tee.done; });
                m_tees.erase(id);
                return true;
            }
            const int other = tee.first;
            lock.unlock();
            streamTo({other, fd}, lines, seed);
            lock.lock();
            tee.done = true;
            m_teeCv.notify_all();
        } else if (verb == "RESET") {
            std::uint64_t n = 0;
            in >> n;
            sendPattern(fd, n);
            // Everything sent has reached the other side's kernel before the reset.
            for (int i = 0; i < 2000; ++i) {
                int unsent = 0;
                if (::ioctl(fd, SIOCOUTQ, &unsent) != 0 || unsent == 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        } else if (verb == "REFUSE") {
            std::vector<char> buf(8192);
            recvExact(fd, buf.data(), buf.size());
            sendAll(fd, std::string("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
                                    "Connection: close\r\n\r\n"));
        }
        return true;
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_teeMutex;
    std::condition_variable m_teeCv;
    std::map<std::string, Tee> m_tees;
};

// A /proc file's text; empty when the process is gone (a relay's child can
// end between the directory walk and the read).
std::string procFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<pid_t> processTree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
            if (p <= 0) continue;
            const std::string s = procFile("/proc/" + std::string(e->d_name) + "/stat");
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
        std::istringstream st(procFile("/proc/" + std::to_string(p) + "/status"));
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

// -------------------------------------------------------- relay processes

struct Target {
    std::string name;
    std::uint16_t port = 0;
    pid_t pid = 0;  // 0: direct, no relay process
};

cpu_set_t g_relayCores;
bool g_pinRelay = false;

pid_t spawn(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A relay ends with this program, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (g_pinRelay) ::sched_setaffinity(0, sizeof(g_relayCores), &g_relayCores);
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

// haproxy in TCP mode, as shipped (tuned false) or as an operator sets it up
// for bulk relaying (tuned true); the settings are printed with the results.
const char* const kHaproxyTuning[][2] = {
    {"nbthread 1", "our relay moves every byte on one thread"},
    {"tune.bufsize 65536", "64 KiB buffers, the size of our reads (the default is 16 KiB)"},
    {"tune.maxrewrite 1024",
     "the room kept for HTTP header rewrites, stated so a 64 KiB buffer keeps 63 KiB for data; "
     "TCP mode forwards without it"},
    {"option splice-auto", "kernel splicing between the sockets once a transfer looks large (no copy through haproxy)"},
};

std::string haproxyConfig(std::uint16_t listenPort, std::uint16_t upstreamPort, bool tuned) {
    std::ostringstream c;
    c << "global\n  maxconn 4096\n";
    if (tuned)
        for (const auto& setting : kHaproxyTuning)
            if (std::strncmp(setting[0], "option ", 7) != 0) c << "  " << setting[0] << "\n";
    c << "defaults\n  mode tcp\n  timeout connect 5s\n  timeout client 1h\n  timeout server 1h\n";
    if (tuned)
        for (const auto& setting : kHaproxyTuning)
            if (std::strncmp(setting[0], "option ", 7) == 0) c << "  " << setting[0] << "\n";
    c << "listen relay\n  bind 127.0.0.1:" << listenPort << "\n  server up 127.0.0.1:" << upstreamPort << "\n";
    return c.str();
}

// kind: "ours" (turn: its turn budget, 0 for the built-in one), "socat", "haproxy", "haproxy-tuned".
std::optional<Target> startRelay(const std::string& name, const std::string& kind, const std::string& path,
                                 std::uint16_t upstreamPort, int turn = 0) {
    Target t;
    t.name = name;
    t.port = freePort();
    std::vector<std::string> argv;
    if (kind == "ours") {
        argv = {path, std::to_string(t.port), std::to_string(upstreamPort)};
        if (turn > 0) argv.push_back(std::to_string(turn));
    } else if (kind == "socat") {
        argv = {path, "TCP-LISTEN:" + std::to_string(t.port) + ",bind=127.0.0.1,reuseaddr,fork,nodelay,backlog=4096",
                "TCP:127.0.0.1:" + std::to_string(upstreamPort) + ",nodelay"};
    } else {
        const std::string cfg = g_tmpDir + "/haproxy-" + std::to_string(t.port) + ".cfg";
        std::ofstream f(cfg);
        f << haproxyConfig(t.port, upstreamPort, kind == "haproxy-tuned");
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

struct Stats {
    double p50 = 0, p99 = 0, max = 0;
    bool any = false;
};
Stats statsOf(const std::vector<double>& v) {
    Stats s;
    if (v.empty()) return s;
    s.any = true;
    s.p50 = percentile(v, 50);
    s.p99 = percentile(v, 99);
    s.max = *std::max_element(v.begin(), v.end());
    return s;
}

struct Results {
    double downGiBs = 0, upGiBs = 0;
    bool exact = true;
    Stats rtt, rttAdded;
    Stats ttfb;
    double connPerSec = 0;
    Stats line, lineAdded;
    long lineLost = 0;
    std::vector<double> directLines;  // the direct side of workload 4, pooled into the direct column
    long directLineLost = 0;          // lines lost on that direct side
    long mixedOutlasted = 0;          // streams of workload 5 that ended after the bulk download
    Stats mixed;
    long mixedLost = 0;
    double mixedBulkGiBs = 0;
    long rssGrowthKiB = -1, rssBaseKiB = -1;
    long fdsBefore = -1, fdsAfter = -1, rssBefore = -1, rssAfter = -1;
    long hostileMissing = -1;
};

struct Sizes {
    int rounds = 3;           // every timed workload runs this often; figures are medians
    bool firstRound = true;   // memory and descriptor workloads run in the first round only
    std::string only;         // workload numbers to run ("" = all)
    bool runs(char n) const { return only.empty() || only.find(n) != std::string::npos; }
    std::uint64_t bulkBytes = 2ULL << 30;
    int roundTrips = 20000;
    int newConnections = 3000;
    int streamLines = 3000;
    int mixedStreams = 256;
    int mixedLines = 150;
    double mixedBulkSeconds = 6.0;
    double mixedStreamsAfter = 0.5;
    int rowConnections = 10000;
    int silentConnections = 600;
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

// Downloads for a fixed time, checking the bytes; GiB/s.
double downloadFor(std::uint16_t port, double seconds, bool& exact) {
    const int fd = connectTo(port);
    if (fd < 0) {
        exact = false;
        return 0;
    }
    const std::int64_t t0 = nowNs();
    const std::int64_t until = t0 + static_cast<std::int64_t>(seconds * 1e9);
    sendAll(fd, std::string("DOWN 1125899906842624\n"));
    std::vector<char> buf(256 * 1024);
    std::uint64_t got = 0;
    std::int64_t t1 = t0;
    while ((t1 = nowNs()) < until) {
        const ssize_t r = ::recv(fd, buf.data(), buf.size(), 0);
        if (r <= 0) {
            exact = false;
            break;
        }
        if (!matchesPattern(buf.data(), static_cast<std::size_t>(r), got)) exact = false;
        got += static_cast<std::uint64_t>(r);
    }
    ::close(fd);
    return static_cast<double>(got) / static_cast<double>(1ULL << 30) / (static_cast<double>(t1 - t0) / 1e9);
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

// What one token stream delivered: per line index its send and arrival
// times (0: missing), and how many lines were lost or corrupted.
struct StreamLog {
    std::vector<std::int64_t> sent, arrived;
    long lost = 0;
};

StreamLog readStream(int fd, int lines) {
    StreamLog log;
    log.sent.assign(static_cast<std::size_t>(lines), 0);
    log.arrived.assign(static_cast<std::size_t>(lines), 0);
    std::string pending;
    char buf[8192];
    bool header = true;
    bool broken = false;
    int next = 0;
    for (;;) {
        const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
        if (r <= 0) break;
        const std::int64_t at = nowNs();
        pending.append(buf, static_cast<std::size_t>(r));
        if (header) {
            if (pending.size() < kStreamHeader.size()) continue;
            if (pending.compare(0, kStreamHeader.size(), kStreamHeader) != 0) broken = true;
            pending.erase(0, kStreamHeader.size());
            header = false;
        }
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            int index = -1;
            std::int64_t sentNs = 0;
            if (!broken && parseLine(pending.substr(0, nl + 1), index, sentNs) && index == next && next < lines) {
                log.sent[static_cast<std::size_t>(index)] = sentNs;
                log.arrived[static_cast<std::size_t>(index)] = at;
                ++next;
            } else {
                broken = true;  // everything from a corrupted line on counts as lost
            }
            pending.erase(0, nl + 1);
        }
    }
    if (!pending.empty()) broken = true;
    long good = 0;
    for (std::int64_t a : log.arrived) good += a != 0;
    log.lost = lines - good;
    return log;
}

void delaysOf(const StreamLog& log, std::vector<double>& out) {
    for (std::size_t i = 0; i < log.sent.size(); ++i)
        if (log.arrived[i] != 0) out.push_back(static_cast<double>(log.arrived[i] - log.sent[i]) / 1000.0);
}

bool expectAnswer(int fd, const std::string& want) {
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
        if (r <= 0) break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    return got == want;
}

// The hostile cases; the number of answers that did not arrive whole.
long hostileCases(std::uint16_t port, int silentCount) {
    long missing = 0;
    // Silent connections beyond the cap, then clients that speak.
    std::vector<int> silent;
    for (int i = 0; i < silentCount; ++i) {
        const int fd = connectTo(port);
        if (fd >= 0) silent.push_back(fd);
    }
    // Past the second a connection of our proxy gets before its silence
    // counts as a stall.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    for (int i = 0; i < 5; ++i) {
        const int fd = connectTo(port);
        if (fd < 0 || !sendAll(fd, std::string("PING\n")) || !expectAnswer(fd, "PONG\n")) ++missing;
        if (fd >= 0) ::close(fd);
    }
    for (int fd : silent) ::close(fd);
    std::fprintf(stderr, "[silent: %ld missing]", missing);
    const long afterSilent = missing;
    // Answers followed by a reset.
    for (int i = 0; i < 20; ++i) {
        const int fd = connectTo(port);
        if (fd < 0) {
            ++missing;
            continue;
        }
        constexpr std::uint64_t n = 200000;
        sendAll(fd, "RESET " + std::to_string(n) + "\n");
        std::vector<char> buf(n + 1);
        std::uint64_t got = 0;
        for (;;) {
            const ssize_t r = ::recv(fd, buf.data() + got, buf.size() - got, 0);
            if (r <= 0) break;
            got += static_cast<std::uint64_t>(r);
            if (got == buf.size()) break;
        }
        if (got != n || !matchesPattern(buf.data(), n, 0)) ++missing;
        ::close(fd);
    }
    std::fprintf(stderr, "[reset: %ld missing]", missing - afterSilent);
    const long afterReset = missing;
    // A 10 MB header the server refuses after reading a little of it.
    const std::string big = "REFUSE\nX-Filler: " + std::string(10 << 20, 'a');
    for (int i = 0; i < 10; ++i) {
        const int fd = connectTo(port);
        if (fd < 0) {
            ++missing;
            continue;
        }
        std::thread sender([&] { sendAll(fd, big); });
        if (!expectAnswer(fd, "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n"))
            ++missing;
        ::shutdown(fd, SHUT_RDWR);
        sender.join();
        ::close(fd);
    }
    std::fprintf(stderr, "[refused header: %ld missing]", missing - afterReset);
    // Clients that reset in the middle of a long answer.
    for (int i = 0; i < 20; ++i) {
        const int fd = connectTo(port);
        if (fd < 0) continue;
        sendAll(fd, std::string("DOWN 100000000\n"));
        std::vector<char> buf(1 << 20);
        recvExact(fd, buf.data(), buf.size());
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        ::close(fd);
    }
    return missing;
}

int g_teeId = 0;

// direct: the direct target's port (for the paired figures); 0 for the direct target itself.
Results run(const Target& t, std::uint16_t direct, const Sizes& s) {
    Results r;
    std::fprintf(stderr, "  %s:", t.name.c_str());

    // 1. Bulk, best of two per direction.
    if (s.runs('1')) std::fprintf(stderr, " bulk...");
    for (int i = 0; i < (s.runs('1') ? 2 : 0); ++i) {
        const double d = download(t.port, s.bulkBytes, r.exact);
        const double u = upload(t.port, s.bulkBytes, r.exact);
        const double gib = static_cast<double>(s.bulkBytes) / static_cast<double>(1ULL << 30);
        if (d > 0) r.downGiBs = std::max(r.downGiBs, gib / d);
        if (u > 0) r.upGiBs = std::max(r.upGiBs, gib / u);
    }

    // 2. Round trips on one kept-alive connection, each one paired with a
    // direct round trip right beside it (alternating which goes first).
    if (s.runs('2')) {
        std::fprintf(stderr, " round trips...");
        const int fd = connectTo(t.port);
        const int fdDirect = direct ? connectTo(direct) : -1;
        sendAll(fd, std::string("ECHO\n"));
        if (fdDirect >= 0) sendAll(fdDirect, std::string("ECHO\n"));
        char msg[64];
        std::memset(msg, 'r', sizeof(msg));
        char back[64];
        auto once = [&](int f) -> double {
            const std::int64_t t0 = nowNs();
            sendAll(f, msg, sizeof(msg));
            if (!recvExact(f, back, sizeof(back)) || std::memcmp(back, msg, sizeof(msg)) != 0) r.exact = false;
            return static_cast<double>(nowNs() - t0) / 1000.0;
        };
        std::vector<double> rtt, added;
        for (int i = 0; i < s.roundTrips + 1000; ++i) {
            double relayed = 0, straight = 0;
            if (fdDirect >= 0 && i % 2 == 0) straight = once(fdDirect);
            relayed = once(fd);
            if (fdDirect >= 0 && i % 2 == 1) straight = once(fdDirect);
            if (i < 1000) continue;
            rtt.push_back(relayed);
            if (fdDirect >= 0) added.push_back(relayed - straight);
        }
        ::close(fd);
        if (fdDirect >= 0) ::close(fdDirect);
        r.rtt = statsOf(rtt);
        r.rttAdded = statsOf(added);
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
        r.ttfb = statsOf(ttfb);
        r.connPerSec = static_cast<double>(ttfb.size()) / secs;
    }

    // 4. One token stream, every line also sent directly at the same moment.
    if (s.runs('4') && direct) {
        std::fprintf(stderr, " stream...");
        const std::string id = std::to_string(::getpid()) + "-" + std::to_string(++g_teeId);
        const std::string ask = "TEE " + std::to_string(s.streamLines) + " 7 " + id + "\n";
        const int fdDirect = connectTo(direct);
        const int fd = connectTo(t.port);
        sendAll(fdDirect, ask);
        sendAll(fd, ask);
        StreamLog straight, relayed;
        std::thread other([&] { straight = readStream(fdDirect, s.streamLines); });
        relayed = readStream(fd, s.streamLines);
        other.join();
        ::close(fd);
        ::close(fdDirect);
        std::vector<double> lines, added;
        delaysOf(relayed, lines);
        delaysOf(straight, r.directLines);
        for (std::size_t i = 0; i < relayed.arrived.size(); ++i)
            if (relayed.arrived[i] != 0 && straight.arrived[i] != 0)
                added.push_back(static_cast<double>(relayed.arrived[i] - straight.arrived[i]) / 1000.0);
        r.line = statsOf(lines);
        r.lineAdded = statsOf(added);
        r.lineLost = relayed.lost;
        r.directLineLost = straight.lost;
        if (straight.lost) std::fprintf(stderr, "[direct side lost %ld lines]", straight.lost);
    }

    // 5. Many streams beside one bulk download that runs for a fixed time.
    if (s.runs('5')) {
        std::fprintf(stderr, " mixed...");
        std::mutex m;
        std::vector<double> all;
        long lost = 0;
        std::vector<std::thread> threads;
        bool bulkExact = true;
        std::thread bulk([&] { r.mixedBulkGiBs = downloadFor(t.port, s.mixedBulkSeconds, bulkExact); });
        std::this_thread::sleep_for(std::chrono::duration<double>(s.mixedStreamsAfter));
        const std::int64_t bulkEnds = nowNs() + static_cast<std::int64_t>((s.mixedBulkSeconds - s.mixedStreamsAfter) * 1e9);
        std::atomic<int> outlasted{0};
        for (int i = 0; i < s.mixedStreams; ++i) {
            threads.emplace_back([&, i] {
                const int fd = connectTo(t.port);
                StreamLog log;
                if (fd >= 0) {
                    sendAll(fd, "STREAM " + std::to_string(s.mixedLines) + " " + std::to_string(100 + i) + "\n");
                    log = readStream(fd, s.mixedLines);
                    ::close(fd);
                } else {
                    log.lost = s.mixedLines;
                }
                if (nowNs() > bulkEnds) ++outlasted;
                std::vector<double> d;
                delaysOf(log, d);
                std::lock_guard<std::mutex> lock(m);
                all.insert(all.end(), d.begin(), d.end());
                lost += log.lost;
            });
        }
        for (auto& th : threads) th.join();
        bulk.join();
        if (!bulkExact) r.exact = false;
        r.mixed = statsOf(all);
        r.mixedLost = lost;
        r.mixedOutlasted = outlasted.load();
        if (outlasted) std::fprintf(stderr, "[%d streams outlasted the bulk]", outlasted.load());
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

    // 7. Connections in a row and the hostile cases.
    if (t.pid > 0 && s.runs('7') && s.firstRound) {
        std::fprintf(stderr, " %d connections and hostile cases...", s.rowConnections);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        r.fdsBefore = openFds(t.pid);
        r.rssBefore = rssKiB(t.pid);
        for (int i = 0; i < s.rowConnections; ++i) {
            const int fd = connectTo(t.port);
            if (fd < 0) continue;
            sendAll(fd, std::string("PING\n"));
            drainToEnd(fd);
            ::close(fd);
        }
        // socat forks a process per connection: fewer silent ones there.
        r.hostileMissing = hostileCases(t.port, t.name == "socat" ? 64 : s.silentConnections);
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        r.fdsAfter = openFds(t.pid);
        r.rssAfter = rssKiB(t.pid);
    }
    std::fprintf(stderr, " done\n");
    return r;
}

// The median of each timed figure over the rounds (a round runs every
// target once, so all targets meet the same background load); memory and
// descriptor figures come from the first round; losses add up.
Results combine(const std::vector<Results>& rounds) {
    Results out = rounds.front();
    auto median = [&](auto get) {
        std::vector<double> v;
        for (const Results& r : rounds) v.push_back(get(r));
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
#define VIGIL_MEDIAN(field) out.field = median([](const Results& r) { return r.field; })
    VIGIL_MEDIAN(downGiBs);
    VIGIL_MEDIAN(upGiBs);
    for (Stats Results::*st : {&Results::rtt, &Results::rttAdded, &Results::ttfb, &Results::line,
                               &Results::lineAdded, &Results::mixed}) {
        (out.*st).p50 = median([&](const Results& r) { return (r.*st).p50; });
        (out.*st).p99 = median([&](const Results& r) { return (r.*st).p99; });
        (out.*st).max = median([&](const Results& r) { return (r.*st).max; });
    }
    VIGIL_MEDIAN(connPerSec);
    VIGIL_MEDIAN(mixedBulkGiBs);
#undef VIGIL_MEDIAN
    out.lineLost = out.mixedLost = out.directLineLost = out.mixedOutlasted = 0;
    for (const Results& r : rounds) {
        out.exact = out.exact && r.exact;
        out.lineLost += r.lineLost;
        out.mixedLost += r.mixedLost;
        out.directLineLost += r.directLineLost;
        out.mixedOutlasted += r.mixedOutlasted;
    }
    return out;
}

std::string fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof(b), "%.*f", decimals, v);
    return b;
}

std::string loadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

bool parseCores(const std::string& list, cpu_set_t& set) {
    CPU_ZERO(&set);
    std::istringstream in(list);
    std::string part;
    bool any = false;
    while (std::getline(in, part, ',')) {
        const auto dash = part.find('-');
        const int lo = std::atoi(part.c_str());
        const int hi = dash == std::string::npos ? lo : std::atoi(part.c_str() + dash + 1);
        for (int c = lo; c <= hi && c < CPU_SETSIZE; ++c) {
            CPU_SET(c, &set);
            any = true;
        }
    }
    return any;
}

// ------------------------------------------------------ rounds and winners

// Round r runs the targets in this order: the list turned by r places, so no
// target always runs first or last (background load that comes and goes then
// falls on each of them in turn).
std::vector<std::size_t> orderOfRound(int round, std::size_t targets) {
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < targets; ++k)
        order.push_back((k + static_cast<std::size_t>(round)) % targets);
    return order;
}

enum class Better { Higher, Lower };

// One target's figure in one round. nullopt: the round failed (lines lost or
// corrupted) and loses to any figure. kNotJudged: the figure does not measure
// what it should (streams that outlasted the bulk they were to be measured
// beside); that round wins nothing and is even against any other.
using RoundFigure = std::optional<double>;
const double kNotJudged = std::numeric_limits<double>::quiet_NaN();

bool judged(const RoundFigure& x) { return !x || !std::isnan(*x); }
bool counted(const RoundFigure& x) { return x && !std::isnan(*x); }

bool beats(double a, double b, Better better) { return better == Better::Higher ? a > b : a < b; }

// For each target, the rounds in which it had the best figure of the
// competing targets (a tie is a win for each). values[target][round].
std::vector<int> roundWins(const std::vector<std::vector<RoundFigure>>& values, const std::vector<bool>& competing,
                           Better better) {
    std::vector<int> wins(values.size(), 0);
    const std::size_t rounds = values.empty() ? 0 : values.front().size();
    for (std::size_t round = 0; round < rounds; ++round) {
        std::optional<double> best;
        for (std::size_t t = 0; t < values.size(); ++t)
            if (competing[t] && counted(values[t][round]) && (!best || beats(*values[t][round], *best, better)))
                best = values[t][round];
        if (!best) continue;
        for (std::size_t t = 0; t < values.size(); ++t)
            if (competing[t] && counted(values[t][round]) && *values[t][round] == *best) ++wins[t];
    }
    return wins;
}

// Two targets round by round: rounds each won, and rounds neither did.
struct Duel {
    int ours = 0, theirs = 0, even = 0;
};

Duel duel(const std::vector<RoundFigure>& ours, const std::vector<RoundFigure>& theirs, Better better) {
    Duel d;
    for (std::size_t round = 0; round < ours.size() && round < theirs.size(); ++round) {
        const RoundFigure& a = ours[round];
        const RoundFigure& b = theirs[round];
        if (!judged(a) || !judged(b)) ++d.even;
        else if (a && (!b || beats(*a, *b, better))) ++d.ours;
        else if (b && (!a || beats(*b, *a, better))) ++d.theirs;
        else ++d.even;
    }
    return d;
}

// Fewer rounds than this give no verdict at all.
constexpr int kVerdictRounds = 3;

// "<ours> faster" or "<theirs> faster" only for the side that won more than
// half of the rounds (of at least kVerdictRounds); otherwise "no verdict".
// Medians play no part: a side can have the better median and lose most rounds.
std::string verdictOf(const Duel& d, const std::string& ours, const std::string& theirs) {
    const int rounds = d.ours + d.theirs + d.even;
    if (rounds >= kVerdictRounds && 2 * d.ours > rounds) return ours + " faster";
    if (rounds >= kVerdictRounds && 2 * d.theirs > rounds) return theirs + " faster";
    return "no verdict";
}

// "2:1 ours faster": rounds won by each side, then the verdict.
std::string duelCell(const Duel& d, const std::string& ours, const std::string& theirs) {
    std::string cell = std::to_string(d.ours) + ":" + std::to_string(d.theirs);
    if (d.even) cell += " (" + std::to_string(d.even) + " even)";
    return cell + " " + verdictOf(d, ours, theirs);
}

// A markdown table; the first column left-aligned, the others right-aligned.
void printTable(const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return;
    std::vector<std::size_t> width(rows.front().size(), 3);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) width[c] = std::max(width[c], row[c].size());
    auto line = [&](const std::vector<std::string>& row) {
        std::printf("|");
        for (std::size_t c = 0; c < width.size(); ++c) {
            const std::string cell = c < row.size() ? row[c] : std::string();
            std::printf(c == 0 ? " %-*s |" : " %*s |", static_cast<int>(width[c]), cell.c_str());
        }
        std::printf("\n");
    };
    line(rows.front());
    std::printf("|");
    for (std::size_t c = 0; c < width.size(); ++c)
        std::printf("%s%s|", std::string(width[c] + 1, '-').c_str(), c == 0 ? "-" : ":");
    std::printf("\n");
    for (std::size_t i = 1; i < rows.size(); ++i) line(rows[i]);
}

// The checks of the round and verdict logic above, on fixed figures.
int selfTest() {
    int failures = 0;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok) {
            ++failures;
            std::printf("FAIL: %s\n", what.c_str());
        }
    };
    auto expectText = [&](const std::string& got, const std::string& want, const std::string& what) {
        expect(got == want, what + ": got \"" + got + "\", want \"" + want + "\"");
    };
    // Connections per second in a noisy run: ours has the better median
    // (950 against 940) but loses two of the three rounds.
    const std::vector<RoundFigure> oursCps{1000, 900, 950}, haproxyCps{920, 940, 960};
    expectText(duelCell(duel(oursCps, haproxyCps, Better::Higher), "ours", "haproxy"), "1:2 haproxy faster",
               "better median, most rounds lost");
    // Latency: lower wins.
    expectText(duelCell(duel({10, 11, 12}, {20, 21, 22}, Better::Lower), "ours", "haproxy-tuned"),
               "3:0 ours faster", "lower latency every round");
    expectText(duelCell(duel({10, 11, 12}, {20, 21, 22}, Better::Higher), "ours", "haproxy-tuned"),
               "0:3 haproxy-tuned faster", "higher throughput every round");
    // A round each and one even: no side won most rounds.
    expectText(duelCell(duel({5, 7, 6}, {6, 6, 6}, Better::Lower), "ours", "haproxy"), "1:1 (1 even) no verdict",
               "split rounds");
    // Two of four rounds is not most of them.
    expectText(duelCell(duel({1, 1, 3, 3}, {2, 2, 2, 2}, Better::Lower), "ours", "haproxy"), "2:2 no verdict",
               "half the rounds");
    // A failed round loses to any figure; failed on both sides is even.
    expectText(duelCell(duel({std::nullopt, 5, 5}, {9, 9, 9}, Better::Lower), "ours", "haproxy"), "2:1 ours faster",
               "a failed round loses");
    expectText(duelCell(duel({std::nullopt, 5, 5}, {std::nullopt, 9, 9}, Better::Lower), "ours", "haproxy"),
               "2:0 (1 even) ours faster", "failed on both sides");
    // A round not judged is even, whichever side it falls on.
    expectText(duelCell(duel({kNotJudged, 5, 5}, {9, 9, 9}, Better::Lower), "ours", "haproxy"),
               "2:0 (1 even) ours faster", "our round not judged");
    expectText(duelCell(duel({5, 5, 5}, {kNotJudged, kNotJudged, 9}, Better::Lower), "ours", "haproxy"),
               "1:0 (2 even) no verdict", "their rounds not judged");
    expectText(duelCell(duel({kNotJudged, 5, 5}, {std::nullopt, 9, 9}, Better::Lower), "ours", "haproxy"),
               "2:0 (1 even) ours faster", "not judged against failed");
    // Too few rounds: no verdict even for a clean sweep.
    expectText(duelCell(duel({1, 1}, {2, 2}, Better::Lower), "ours", "haproxy"), "2:0 no verdict", "two rounds");
    // Round winners among the relays; direct does not compete.
    const std::vector<std::vector<RoundFigure>> latency{
        {1, 1, 1},             // direct: best every round, not competing
        {5, 3, 4},             // ours: ties haproxy in round 3
        {4, 4, 4},             // haproxy
        {std::nullopt, 2, 9},  // socat: failed round 1, best in round 2
    };
    const auto wins = roundWins(latency, {false, true, true, true}, Better::Lower);
    expect(wins == std::vector<int>({0, 1, 2, 1}), "round winners: got " + std::to_string(wins[0]) + "," +
                                                       std::to_string(wins[1]) + "," + std::to_string(wins[2]) + "," +
                                                       std::to_string(wins[3]));
    const auto tieWins = roundWins({{1, 2}, {1, 3}}, {true, true}, Better::Lower);
    expect(tieWins == std::vector<int>({2, 1}), "a tie is a win for each");
    const auto notJudgedWins = roundWins({{kNotJudged, 2}, {3, 3}}, {true, true}, Better::Lower);
    expect(notJudgedWins == std::vector<int>({1, 1}), "a round not judged wins nothing, the others still compete");
    // Rotation: over as many rounds as targets, each target runs in each place once.
    const std::size_t n = 5;
    for (std::size_t place = 0; place < n; ++place) {
        std::vector<int> seen(n, 0);
        for (int round = 0; round < static_cast<int>(n); ++round) ++seen[orderOfRound(round, n)[place]];
        expect(std::all_of(seen.begin(), seen.end(), [](int k) { return k == 1; }),
               "place " + std::to_string(place) + " taken by each target once");
    }
    expect(orderOfRound(1, 4) == std::vector<std::size_t>({1, 2, 3, 0}), "round 2 starts with the second target");
    std::printf(failures ? "proxy_bench self-test: %d failed\n" : "proxy_bench self-test: all passed\n", failures);
    return failures ? 1 : 0;
}

}  // namespace

namespace {

// "2-3,6" for a list of core numbers.
std::string coreListText(const std::vector<int>& cores) {
    std::string out;
    for (std::size_t i = 0; i < cores.size();) {
        std::size_t j = i;
        while (j + 1 < cores.size() && cores[j + 1] == cores[j] + 1) ++j;
        if (!out.empty()) out += ",";
        out += std::to_string(cores[i]);
        if (j > i) out += "-" + std::to_string(cores[j]);
        i = j + 1;
    }
    return out;
}

// The default cores: split those this process may run on (taskset) into the
// load generator's, the server's and one for the relays.
void defaultCores(std::string& client, std::string& server, std::string& relay) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ::sched_getaffinity(0, sizeof(allowed), &allowed);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cores.push_back(c);
    if (cores.size() < 3) {
        client = server = relay = coreListText(cores);
        return;
    }
    const std::size_t each = (cores.size() - 1) / 2;
    client = coreListText({cores.begin(), cores.begin() + static_cast<std::ptrdiff_t>(each)});
    server = coreListText({cores.begin() + static_cast<std::ptrdiff_t>(each),
                           cores.begin() + static_cast<std::ptrdiff_t>(2 * each)});
    relay = std::to_string(cores[2 * each]);
}

void removeTmpDir() {
    if (DIR* d = ::opendir(g_tmpDir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ::unlink((g_tmpDir + "/" + e->d_name).c_str());
        ::closedir(d);
    }
    ::rmdir(g_tmpDir.c_str());
}

const char* workloadName(char w) {
    switch (w) {
    case '1': return "bulk";
    case '2': return "round trips";
    case '3': return "new connections";
    case '4': return "token stream";
    case '5': return "streams beside bulk";
    case '6': return "client not reading";
    default: return "connections in a row, hostile cases";
    }
}

// A figure judged round by round.
struct Figure {
    char workload;
    std::string label;
    Better better;
    int decimals;
    bool relayOnly;  // measured against direct: nothing in the direct column
    std::function<double(const Results&)> value;
    // Why a round's figure does not count, or nullptr: "FAIL" (lost, the
    // round loses) or "late" (not judged, the round is even).
    std::function<const char*(const Results&)> flaw;
};

std::vector<Figure> judgedFigures() {
    const auto none = [](const Results&) -> const char* { return nullptr; };
    const auto lineFail = [](const Results& r) -> const char* { return r.lineLost > 0 ? "FAIL" : nullptr; };
    // Lines of streams that outlasted the bulk partly met no bulk at all.
    const auto mixedFail = [](const Results& r) -> const char* {
        return r.mixedLost > 0 ? "FAIL" : r.mixedOutlasted > 0 ? "late" : nullptr;
    };
    std::vector<Figure> f;
    f.push_back({'1', "1 bulk client->server GiB/s", Better::Higher, 2, false, [](const Results& r) { return r.upGiBs; }, none});
    f.push_back({'1', "1 bulk server->client GiB/s", Better::Higher, 2, false, [](const Results& r) { return r.downGiBs; }, none});
    auto stats = [&](char w, const std::string& label, Stats Results::*st, bool relayOnly, bool withMax,
                     std::function<const char*(const Results&)> failed) {
        f.push_back({w, label + " p50 us" + (relayOnly ? " (paired)" : ""), Better::Lower, 1, relayOnly,
                     [st](const Results& r) { return (r.*st).p50; }, failed});
        f.push_back({w, label + " p99 us" + (relayOnly ? " (paired)" : ""), Better::Lower, 1, relayOnly,
                     [st](const Results& r) { return (r.*st).p99; }, failed});
        if (withMax)
            f.push_back({w, label + " max us", Better::Lower, 1, relayOnly, [st](const Results& r) { return (r.*st).max; },
                         failed});
    };
    stats('2', "2 round trip", &Results::rtt, false, true, none);
    stats('2', "2 added round trip", &Results::rttAdded, true, false, none);
    stats('3', "3 time to first byte", &Results::ttfb, false, true, none);
    f.push_back({'3', "3 connections per second", Better::Higher, 0, false, [](const Results& r) { return r.connPerSec; }, none});
    stats('4', "4 line delay", &Results::line, false, true, lineFail);
    stats('4', "4 added line delay", &Results::lineAdded, true, false, lineFail);
    stats('5', "5 streams + bulk: line", &Results::mixed, false, true, mixedFail);
    f.push_back({'5', "5 bulk beside the streams GiB/s (fixed time)", Better::Higher, 2, false,
                 [](const Results& r) { return r.mixedBulkGiBs; }, none});
    return f;
}

RoundFigure figureOf(const Figure& f, const Results& r) {
    const char* flaw = f.flaw(r);
    if (!flaw) return f.value(r);
    return std::string(flaw) == "late" ? RoundFigure(kNotJudged) : RoundFigure();
}

std::vector<RoundFigure> roundFigures(const Figure& f, const std::vector<Results>& rounds) {
    std::vector<RoundFigure> v;
    for (const Results& r : rounds) v.push_back(figureOf(f, r));
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::string self(argv[0]);
    char exe[4096] = {};
    if (::readlink("/proc/self/exe", exe, sizeof(exe) - 1) > 0) self = exe;
    std::string relay = self.substr(0, self.rfind('/') + 1) + "proxy_bench_relay";
    std::string socat = "socat", haproxy = "haproxy";
    std::string clientCores, serverCores, relayCores;
    defaultCores(clientCores, serverCores, relayCores);
    std::vector<int> turns;
    Sizes sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--relay" && i + 1 < argc) relay = argv[++i];
        else if (a == "--socat" && i + 1 < argc) socat = argv[++i];
        else if (a == "--haproxy" && i + 1 < argc) haproxy = argv[++i];
        else if (a == "--only" && i + 1 < argc) sizes.only = argv[++i];
        else if (a == "--rounds" && i + 1 < argc) sizes.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--stream-lines" && i + 1 < argc) sizes.streamLines = std::max(1, std::atoi(argv[++i]));
        else if (a == "--mixed-streams" && i + 1 < argc) sizes.mixedStreams = std::max(1, std::atoi(argv[++i]));
        else if (a == "--client-cores" && i + 1 < argc) clientCores = argv[++i];
        else if (a == "--server-cores" && i + 1 < argc) serverCores = argv[++i];
        else if (a == "--relay-cores" && i + 1 < argc) relayCores = argv[++i];
        else if (a == "--self-test") return selfTest();
        else if (a == "--turns" && i + 1 < argc) {
            std::istringstream in(argv[++i]);
            std::string v;
            while (std::getline(in, v, ',')) turns.push_back(std::atoi(v.c_str()));
        } else if (a == "--quick") {
            sizes.bulkBytes = 256ULL << 20;
            sizes.roundTrips = 3000;
            sizes.newConnections = 500;
            sizes.streamLines = 300;
            sizes.mixedStreams = 64;
            sizes.mixedLines = 60;
            sizes.mixedBulkSeconds = 2.5;
            sizes.rowConnections = 2000;
        } else if (a == "--help" || a == "-h") {
            std::printf("usage: %s [--relay PATH] [--socat PATH] [--haproxy PATH] [--quick] [--only 1,4,...] "
                        "[--rounds N] [--turns BYTES,...] [--stream-lines N] [--mixed-streams N] [--client-cores LIST] "
                        "[--server-cores LIST] [--relay-cores LIST] | --self-test\n"
                        "(bash bench/proxy_bench.sh --help describes each option)\n",
                        argv[0]);
            return 0;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--relay PATH] [--socat PATH] [--haproxy PATH] [--quick] [--only 1,4,...] "
                         "[--rounds N] [--turns BYTES,...] [--stream-lines N] [--mixed-streams N] [--client-cores LIST] "
                         "[--server-cores LIST] [--relay-cores LIST] | --self-test\n",
                         argv[0]);
            return 2;
        }
    }
    if (!sizes.only.empty() && sizes.only.find_first_of("1234567") == std::string::npos) {
        std::fprintf(stderr, "proxy_bench: --only names no workload (1 to 7)\n");
        return 2;
    }
    cpu_set_t clientSet;
    if (!parseCores(clientCores, clientSet) || !parseCores(serverCores, g_serverCores) ||
        !parseCores(relayCores, g_relayCores)) {
        std::fprintf(stderr, "proxy_bench: bad core list\n");
        return 2;
    }
    // This thread and every load-generating thread it starts run on the client cores.
    ::sched_setaffinity(0, sizeof(clientSet), &clientSet);
    g_pinServer = g_pinRelay = true;

    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    makePattern();
    char tmpl[] = "/tmp/proxy-bench-XXXXXX";
    g_tmpDir = ::mkdtemp(tmpl);

    const std::string loadAtStart = loadAverage();
    Upstream upstream;
    std::vector<Target> targets{{"direct", upstream.port(), 0}};
    bool started = true;
    auto add = [&](const std::string& name, const std::string& kind, const std::string& path, int turn = 0) {
        if (!started) return;
        if (auto t = startRelay(name, kind, path, upstream.port(), turn)) targets.push_back(*t);
        else started = false;
    };
    if (turns.empty()) add("ours", "ours", relay);
    for (int turn : turns) add("ours/" + std::to_string(turn / 1024) + "K", "ours", relay, turn);
    add("socat", "socat", socat);
    add("haproxy", "haproxy", haproxy);
    add("haproxy-tuned", "haproxy-tuned", haproxy);
    if (!started) {
        // A run without one of its relays would print a comparison that is not there.
        for (const Target& t : targets) stopProcess(t.pid);
        removeTmpDir();
        std::fprintf(stderr, "proxy_bench: stopped, a relay did not start\n");
        return 1;
    }

    std::fprintf(stderr, "proxy_bench: upstream on 127.0.0.1:%u; cores: load generator %s, server %s, relays %s\n",
                 upstream.port(), clientCores.c_str(), serverCores.c_str(), relayCores.c_str());
    std::vector<std::vector<Results>> perTarget(targets.size());
    std::vector<std::string> roundLoads;
    std::vector<std::vector<std::size_t>> roundOrders;
    for (int round = 0; round < sizes.rounds; ++round) {
        const auto order = orderOfRound(round, targets.size());
        std::string orderText;
        for (std::size_t i : order) orderText += (orderText.empty() ? "" : ", ") + targets[i].name;
        roundLoads.push_back(loadAverage());
        roundOrders.push_back(order);
        std::fprintf(stderr, "round %d of %d (load %s), order: %s\n", round + 1, sizes.rounds,
                     roundLoads.back().c_str(), orderText.c_str());
        sizes.firstRound = round == 0;
        std::vector<Results> thisRound(targets.size());
        for (std::size_t i : order) thisRound[i] = run(targets[i], i == 0 ? 0 : upstream.port(), sizes);
        // Workload 4's direct column: the direct twins of every relayed stream.
        std::vector<double> directLines;
        for (std::size_t i = 1; i < targets.size(); ++i) {
            directLines.insert(directLines.end(), thisRound[i].directLines.begin(), thisRound[i].directLines.end());
            thisRound[0].lineLost += thisRound[i].directLineLost;
        }
        thisRound[0].line = statsOf(directLines);
        for (std::size_t i = 0; i < targets.size(); ++i) perTarget[i].push_back(thisRound[i]);
    }
    const std::string loadAtEnd = loadAverage();
    std::vector<Results> results;
    for (const auto& rounds : perTarget) results.push_back(combine(rounds));
    for (const Target& t : targets) stopProcess(t.pid);
    removeTmpDir();

    const std::string dash = "-";
    const std::string workloads = "1234567";
    std::string ran;
    for (char w : workloads)
        if (sizes.runs(w)) ran += w;
    const std::vector<Figure> figures = judgedFigures();
    std::vector<bool> competing(targets.size(), true);
    competing[0] = false;  // direct is the yardstick, not a relay
    std::vector<std::size_t> ours, peers;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].name.rfind("ours", 0) == 0) ours.push_back(i);
        if (targets[i].name.rfind("haproxy", 0) == 0) peers.push_back(i);
    }

    // What ran and how.
    std::printf("Proxy benchmark on loopback: workloads %s, %d rounds%s.\n", ran.c_str(), sizes.rounds,
                sizes.bulkBytes < (2ULL << 30) ? ", quick sizes" : "");
    std::printf("Targets: direct (no relay), ours (this application's model proxy: one relay thread, 64 KiB reads), "
                "socat (fork per connection), haproxy (TCP mode, defaults), haproxy-tuned (TCP mode, set up for "
                "bulk relaying).\n");
    std::printf("Both haproxy rows: maxconn 4096, timeouts connect 5 s, client and server 1 h. haproxy as shipped: "
                "16 KiB buffers, no splicing, one thread per core it may run on (%d here).\n",
                CPU_COUNT(&g_relayCores));
    std::printf("haproxy-tuned adds:\n");
    for (const auto& setting : kHaproxyTuning) std::printf("  %-22s %s\n", setting[0], setting[1]);
    std::printf("Cores: load generator %s, stand-in server %s, every relay %s.\n", clientCores.c_str(),
                serverCores.c_str(), relayCores.c_str());
    std::printf("Each round runs every target once, in an order turned by one place every round.\n"
                "A relay wins a round's figure when it has the best one of the relays in that round (a tie is a win "
                "for each; direct does not compete); [w/n]: rounds of n won. A round where lines were lost or "
                "corrupted (FAIL) loses; one where streams outlasted the bulk download they were to be measured "
                "beside (late) is not judged: it wins nothing and is even against the other side.\n"
                "Medians are per target. \"A:B <side> faster\": rounds won by ours and by that haproxy; a side gets "
                "the verdict only where it won more than half of at least %d rounds, whatever the medians say, "
                "otherwise \"no verdict\".\n\n",
                kVerdictRounds);
    if (sizes.rounds < kVerdictRounds) std::printf("With %d round%s there are no verdicts.\n\n", sizes.rounds, sizes.rounds == 1 ? "" : "s");

    // Per round, every judged figure; * marks the round's best relay.
    std::printf("Per round (load average 1/5/15 min at the start of each round):\n\n");
    for (int round = 0; round < sizes.rounds; ++round) {
        const auto ri = static_cast<std::size_t>(round);
        std::string orderText;
        for (std::size_t i : roundOrders[ri]) orderText += (orderText.empty() ? "" : ", ") + targets[i].name;
        std::printf("Round %d, load %s, order: %s\n\n", round + 1, roundLoads[ri].c_str(), orderText.c_str());
        std::vector<std::vector<std::string>> rows;
        rows.push_back({"workload / figure"});
        for (const Target& t : targets) rows.back().push_back(t.name);
        for (const Figure& f : figures) {
            if (!sizes.runs(f.workload)) continue;
            std::vector<std::vector<RoundFigure>> values;
            for (std::size_t i = 0; i < targets.size(); ++i)
                values.push_back({figureOf(f, perTarget[i][ri])});
            const auto wins = roundWins(values, competing, f.better);
            rows.push_back({f.label});
            for (std::size_t i = 0; i < targets.size(); ++i) {
                if (f.relayOnly && i == 0) rows.back().push_back(dash);
                else if (const char* flaw = f.flaw(perTarget[i][ri]))
                    rows.back().push_back(fixed(f.value(perTarget[i][ri]), f.decimals) + " " + flaw);
                else rows.back().push_back(fixed(*values[i][0], f.decimals) + (wins[i] ? " *" : ""));
            }
        }
        printTable(rows);
        std::printf("\n");
    }

    // Medians, rounds won, verdicts.
    std::printf("Medians over %d rounds; load average at the start %s, at the end %s; %d processors\n\n",
                sizes.rounds, loadAtStart.c_str(), loadAtEnd.c_str(), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"workload / figure"});
    for (const Target& t : targets) rows.back().push_back(t.name);
    for (std::size_t o : ours)
        for (std::size_t p : peers) rows.back().push_back(targets[o].name + " vs " + targets[p].name);
    const std::size_t columns = rows.back().size();
    // verdicts[ours][peer][workload]: figures won by each side and without a verdict.
    std::map<std::pair<std::size_t, std::size_t>, std::map<char, Duel>> tally;
    auto plainRow = [&](const std::string& label, const std::function<std::string(std::size_t)>& cell) {
        rows.push_back({label});
        for (std::size_t i = 0; i < targets.size(); ++i) rows.back().push_back(cell(i));
        rows.back().resize(columns);
    };
    const std::string rounds = std::to_string(sizes.rounds);
    std::string checked;
    for (char w : std::string("125"))
        if (sizes.runs(w)) checked += (checked.empty() ? "" : ", ") + std::string(1, w);
    const std::string exactLabel =
        "bytes exact (workload" + std::string(checked.size() > 1 ? "s " : " ") + checked + ", all rounds)";
    for (char w : ran) {
        for (const Figure& f : figures) {
            if (f.workload != w) continue;
            std::vector<std::vector<RoundFigure>> values;
            for (std::size_t i = 0; i < targets.size(); ++i) values.push_back(roundFigures(f, perTarget[i]));
            const auto wins = roundWins(values, competing, f.better);
            rows.push_back({f.label});
            for (std::size_t i = 0; i < targets.size(); ++i) {
                if (f.relayOnly && i == 0) {
                    rows.back().push_back(dash);
                    continue;
                }
                // A round that does not count shows its flaw instead of a median.
                std::vector<double> v;
                const char* flaw = nullptr;
                for (const Results& r : perTarget[i]) {
                    if (!flaw) flaw = f.flaw(r);
                    v.push_back(f.value(r));
                }
                std::sort(v.begin(), v.end());
                std::string cell = flaw && std::string(flaw) == "FAIL" ? std::string(flaw)
                                                                          : fixed(v[v.size() / 2], f.decimals);
                if (flaw && std::string(flaw) != "FAIL") cell += std::string(" ") + flaw;
                if (competing[i]) cell += " [" + std::to_string(wins[i]) + "/" + rounds + "]";
                rows.back().push_back(cell);
            }
            for (std::size_t o : ours)
                for (std::size_t p : peers) {
                    const Duel d = duel(values[o], values[p], f.better);
                    rows.back().push_back(duelCell(d, targets[o].name, targets[p].name));
                    Duel& t = tally[{o, p}][w];
                    const std::string v = verdictOf(d, targets[o].name, targets[p].name);
                    if (v == targets[o].name + " faster") ++t.ours;
                    else if (v == targets[p].name + " faster") ++t.theirs;
                    else ++t.even;
                }
        }
        const auto& R = results;
        if (w == '1' || (w == '2' && !sizes.runs('1')) || (w == '5' && !sizes.runs('1') && !sizes.runs('2')))
            plainRow(exactLabel, [&](std::size_t i) { return std::string(R[i].exact ? "yes" : "NO"); });
        if (w == '4') {
            plainRow("4 lines lost or corrupted (all rounds)", [&](std::size_t i) { return std::to_string(R[i].lineLost); });
            plainRow("4 lines lost on the paired direct stream (all rounds)",
                     [&](std::size_t i) { return i == 0 ? dash : std::to_string(R[i].directLineLost); });
        }
        if (w == '5') {
            plainRow("5 lines lost or corrupted (all rounds)", [&](std::size_t i) { return std::to_string(R[i].mixedLost); });
            plainRow("5 streams that outlasted the bulk (all rounds)",
                     [&](std::size_t i) { return std::to_string(R[i].mixedOutlasted); });
        }
        if (w == '6') {
            plainRow("6 relay RSS at rest KiB (round 1)",
                     [&](std::size_t i) { return i == 0 ? dash : std::to_string(R[i].rssBaseKiB); });
            plainRow("6 RSS growth, client not reading KiB (round 1)",
                     [&](std::size_t i) { return i == 0 ? dash : std::to_string(R[i].rssGrowthKiB); });
        }
        if (w == '7') {
            plainRow("7 descriptors before -> after (round 1)", [&](std::size_t i) {
                return i == 0 ? dash : std::to_string(R[i].fdsBefore) + " -> " + std::to_string(R[i].fdsAfter);
            });
            plainRow("7 RSS KiB before -> after (round 1)", [&](std::size_t i) {
                return i == 0 ? dash : std::to_string(R[i].rssBefore) + " -> " + std::to_string(R[i].rssAfter);
            });
            plainRow("7 hostile answers missing (round 1)",
                     [&](std::size_t i) { return i == 0 ? dash : std::to_string(R[i].hostileMissing); });
        }
    }
    printTable(rows);
    std::printf("\n");
    if (sizes.runs('4')) std::printf("4: %d lines per stream.\n", sizes.streamLines);
    if (sizes.runs('5'))
        std::printf("5: %d streams of %d lines start %.1f s into a %.1f s bulk download.\n", sizes.mixedStreams,
                    sizes.mixedLines, sizes.mixedStreamsAfter, sizes.mixedBulkSeconds);
    if (sizes.runs('7'))
        std::printf("7: %d connections, then %d silent connections (64 for socat), 5 clients, 20 answers reset by the "
                    "server, 10 refused 10 MB headers, 20 client resets.\n",
                    sizes.rowConnections, sizes.silentConnections);

    // Per workload that ran: figures with a verdict for each side.
    for (std::size_t o : ours) {
        const Results& r = results[o];
        for (std::size_t p : peers) {
            std::printf("\n%s against %s (figures where one side won most rounds):\n", targets[o].name.c_str(),
                        targets[p].name.c_str());
            for (char w : ran) {
                const auto it = tally[{o, p}].find(w);
                if (it == tally[{o, p}].end()) continue;
                std::printf("  %c %-20s %s faster on %d, %s faster on %d, no verdict on %d\n", w, workloadName(w),
                            targets[o].name.c_str(), it->second.ours, targets[p].name.c_str(), it->second.theirs,
                            it->second.even);
            }
        }
        auto check = [](const std::string& what, bool ok) {
            std::printf("%s %s\n", ok ? "[met]   " : "[MISSED]", what.c_str());
        };
        std::printf("\n%s on its own:\n", targets[o].name.c_str());
        if (sizes.runs('1') || sizes.runs('2') || sizes.runs('4') || sizes.runs('5'))
            check("no lost or corrupted byte or line", r.exact && r.lineLost == 0 && r.mixedLost == 0);
        if (sizes.runs('4')) check("token stream added delay p99 at most 100 us over direct (median)", r.lineAdded.p99 <= 100.0);
        if (sizes.runs('6')) check("memory bounded with a client that does not read (< 1 MiB growth)", r.rssGrowthKiB < 1024);
        if (sizes.runs('7')) {
            check("every hostile answer arrived", r.hostileMissing == 0);
            check("descriptors back at their start after the connections in a row and the hostile cases",
                  r.fdsAfter >= 0 && r.fdsAfter <= r.fdsBefore);
            check("memory back at its start (within 64 KiB)", r.rssAfter >= 0 && r.rssAfter <= r.rssBefore + 64);
        }
    }
    return 0;
}
