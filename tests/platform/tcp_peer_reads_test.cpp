// What a local client has read, as the kernel tells it about the client's
// socket, traced with loopback connections of the test's own; and, where the
// socket diagnostics do not answer, what waits unread in the client's socket
// as the socket tables tell it, on this machine's tables and on fixture ones.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/tcp_peer_reads.h"
#include "support/loopback_sockets.h"
#include "support/test_env.h"

using vigil::PeerRead;
using vigil::TcpEndpoints;
using vigil::TcpPeerReads;
using vigil::test::connectTo;
using vigil::test::LoopbackServer;
using vigil::test::portOf;
using vigil::test::recvAll;
using vigil::test::recvExactly;
using vigil::test::sendAll;
using vigil::test::Socket;
using vigil::test::waitUntil;

namespace {

using Reads = std::vector<std::optional<std::uint64_t>>;

std::uint16_t portIn(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
}

// A server whose every connection is sent `payload` (then, with `finish`, the
// end of the stream) and is kept open until the test is over, so the state
// of the client's socket is the client's doing alone. Unless told not to
// (`drains`), it reads what the client sends. It keeps its own view of each
// connection, the one a relay asks about.
class Sender {
public:
    Sender(const char* host, std::string payload, bool finish, bool drains = true)
        : m_payload(std::move(payload)),
          m_finish(finish),
          m_drains(drains),
          m_server([this](int fd) { serve(fd); }, host) {}
    ~Sender() { m_release = true; }

    std::uint16_t port() const { return m_server.port(); }

    // The server's side of the connection of `client`.
    std::optional<TcpEndpoints> serverSideOf(const Socket& client) {
        const std::uint16_t key = portOf(client);
        std::optional<TcpEndpoints> found;
        waitUntil([&] {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_ends.find(key);
            if (it != m_ends.end()) found = it->second;
            return found.has_value();
        });
        return found;
    }

    // True once the server has seen the end of what the client on
    // `clientPort` sends (its FIN or a reset).
    bool sawEndFrom(std::uint16_t clientPort) {
        return waitUntil([&] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_ended.count(clientPort) > 0;
        });
    }

private:
    void serve(int fd) {
        const std::optional<TcpEndpoints> ends = TcpPeerReads::endpointsOf(fd);
        const std::uint16_t key = ends ? portIn(ends->peer) : 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (ends) m_ends[key] = *ends;
        }
        sendAll(fd, m_payload);
        if (m_finish) ::shutdown(fd, SHUT_WR);
        if (!m_drains) {
            while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return;
        }
        recvAll(fd);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended.insert(key);
        }
        while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::mutex m_mutex;
    std::map<std::uint16_t, TcpEndpoints> m_ends;  // by the client's port
    std::set<std::uint16_t> m_ended;
    std::atomic<bool> m_release{false};
    const std::string m_payload;
    const bool m_finish;
    const bool m_drains;
    LoopbackServer m_server;  // last: its threads use the members above
};

// What the diagnostics told of each connection's reader.
Reads readsOf(TcpPeerReads& reads, const std::vector<TcpEndpoints>& conns) {
    Reads out;
    for (const PeerRead& r : reads.look(conns)) out.push_back(r.read);
    return out;
}

// Asks until the answer is `want` and gives the last answer: the kernel's
// counters settle within moments once data stops moving.
std::optional<std::uint64_t> settledRead(TcpPeerReads& reads, const TcpEndpoints& conn,
                                         std::optional<std::uint64_t> want) {
    std::optional<std::uint64_t> got = readsOf(reads, {conn}).at(0);
    waitUntil(
        [&] {
            if (got != want) got = readsOf(reads, {conn}).at(0);
            return got == want;
        },
        2000);
    return got;
}

int unreadBytes(const Socket& s) {
    int n = 0;
    ::ioctl(s.fd(), FIONREAD, &n);
    return n;
}

struct Addresses {
    const char* name;
    const char* listenHost;
    const char* connectHost;
    int serverFamily;  // of the server's own view of a connection
};
void PrintTo(const Addresses& a, std::ostream* os) { *os << a.name; }

const Addresses kAddresses[] = {
    {"ipv4", "127.0.0.1", "127.0.0.1", AF_INET},
    {"ipv6", "::1", "::1", AF_INET6},
    // A dual-stack client socket reaching an IPv4 server.
    {"ipv4_from_dual_stack_client", "127.0.0.1", "::ffff:127.0.0.1", AF_INET},
};

bool dualStackSockets() {
    Socket s(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int only = 1;
    socklen_t len = sizeof(only);
    return s.valid() && ::getsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &only, &len) == 0 && only == 0;
}

class TcpPeerReadsOn : public ::testing::TestWithParam<Addresses> {
protected:
    void SetUp() override {
        const std::string connectHost = GetParam().connectHost;
        if (connectHost == "::1" && !vigil::test::ipv6LoopbackAvailable()) GTEST_SKIP() << "no IPv6 loopback here";
        if (connectHost.starts_with("::ffff:") && !dualStackSockets())
            GTEST_SKIP() << "IPv6 sockets are IPv6-only here";
    }
    Socket connect(const Sender& server) { return connectTo(server.port(), GetParam().connectHost); }
};

using DiagAnswers = std::vector<TcpPeerReads::DiagAnswer>;

// Socket diagnostics that answer nothing, as where a sandbox refuses the
// netlink socket.
DiagAnswers answerNothing(const std::vector<TcpEndpoints>& conns) { return DiagAnswers(conns.size()); }

bool sockDiagOpens() {
    Socket s(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    return s.valid();
}

// "read N", "unread N", both, or "-" where the kernel told nothing.
std::string shown(const PeerRead& r) {
    std::string out;
    if (r.read) out = "read " + std::to_string(*r.read);
    if (r.unread) out += (out.empty() ? "" : " ") + std::string("unread ") + std::to_string(*r.unread);
    return out.empty() ? "-" : out;
}

std::vector<std::string> shown(const std::vector<PeerRead>& reads) {
    std::vector<std::string> out;
    for (const PeerRead& r : reads) out.push_back(shown(r));
    return out;
}

// Looks until the answer shows as `want` and gives the last answer shown.
std::string settledLook(TcpPeerReads& reads, const TcpEndpoints& conn, const std::string& want) {
    std::string got = shown(reads.look({conn}).at(0));
    waitUntil(
        [&] {
            if (got != want) got = shown(reads.look({conn}).at(0));
            return got == want;
        },
        2000);
    return got;
}

int tcpStateOf(const Socket& s) {
    tcp_info info{};
    socklen_t len = sizeof(info);
    if (::getsockopt(s.fd(), IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
    return info.tcpi_state;
}

}  // namespace

// The server writes; the client reads exactly some bytes while its kernel
// holds more. The count is what the client's application took, not what
// arrived, and the end of the stream is no byte of data.
TEST_P(TcpPeerReadsOn, CountsWhatTheClientsApplicationRead) {
    struct Case {
        std::size_t sent;
        bool finish;         // the server ends its stream after the data
        std::size_t reads;   // how much the client reads
        bool readsToEnd;     // the client reads on until the end of the stream
        std::uint64_t want;
    } cases[] = {
        {300 * 1024, false, 0, false, 0},
        {300 * 1024, false, 1000, false, 1000},
        {300 * 1024, false, 100000, false, 100000},
        {1000, true, 600, false, 600},  // the end has come in, not yet taken
        {1000, true, 1000, true, 1000},
    };
    TcpPeerReads reads;
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "sent " << tc.sent << ", read " << tc.reads);
        Sender server(GetParam().listenHost, std::string(tc.sent, 'x'), tc.finish);
        Socket client = connect(server);
        ASSERT_TRUE(client.valid());
        const std::optional<TcpEndpoints> conn = server.serverSideOf(client);
        ASSERT_TRUE(conn.has_value());

        if (tc.readsToEnd) {
            bool ended = false;
            EXPECT_EQ(recvAll(client.fd(), &ended).size(), tc.reads);
            EXPECT_TRUE(ended);
        } else {
            EXPECT_EQ(recvExactly(client.fd(), tc.reads).size(), tc.reads);
            // The client's kernel holds more than its application took.
            EXPECT_TRUE(waitUntil([&] { return unreadBytes(client) > 0; }, 2000));
        }
        EXPECT_EQ(settledRead(reads, *conn, tc.want), tc.want);
    }
}

// While data streams in, each answer is at most what the client has read:
// the kernel's queue and bytes_received are sampled apart, and a count
// taken carelessly runs ahead by whatever arrives in between.
TEST_P(TcpPeerReadsOn, WhileDataFlowsTheCountNeverRunsAhead) {
    constexpr std::size_t kChunk = 1000;
    constexpr std::size_t kTotal = 16 * 1000 * 1000;
    Sender server(GetParam().listenHost, std::string(2 * kTotal, 'x'), false);
    Socket client = connect(server);
    ASSERT_TRUE(client.valid());
    const std::optional<TcpEndpoints> conn = server.serverSideOf(client);
    ASSERT_TRUE(conn.has_value());

    std::atomic<std::uint64_t> taken{0};  // what the reader has read, a recv behind at most
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buf[kChunk];
        while (taken < kTotal) {
            const ssize_t r = ::recv(client.fd(), buf, std::min<std::uint64_t>(sizeof(buf), kTotal - taken), 0);
            if (r <= 0) break;
            taken += static_cast<std::uint64_t>(r);
        }
        done = true;
    });
    TcpPeerReads reads;
    std::uint64_t highest = 0;
    while (!done) {
        const std::optional<std::uint64_t> got = readsOf(reads, {*conn}).at(0);
        const std::uint64_t bound = taken + kChunk;
        if (!got || *got > bound) {
            ADD_FAILURE() << "answer " << testing::PrintToString(got) << " while the client had read at most " << bound;
            break;
        }
        highest = std::max(highest, *got);
    }
    reader.join();
    EXPECT_EQ(taken.load(), kTotal);
    EXPECT_GT(highest, 0u);  // it saw the reader move
    EXPECT_EQ(settledRead(reads, *conn, kTotal), kTotal);
}

// One batch over enough connections to need more than one send: every
// connection gets its own answer in its own place, and a vanished client or
// an empty entry among them disturbs none of the others.
TEST_P(TcpPeerReadsOn, ABatchAnswersEachConnectionInItsPlace) {
    Sender server(GetParam().listenHost, std::string(16 * 1024, 'x'), false);
    std::vector<Socket> clients;
    std::vector<TcpEndpoints> conns;
    Reads want;
    for (std::size_t k = 0; k < 150; ++k) {
        if (k == 7) {
            conns.push_back(TcpEndpoints{});
            want.push_back(std::nullopt);
            continue;
        }
        Socket client = connect(server);
        ASSERT_TRUE(client.valid());
        const std::optional<TcpEndpoints> conn = server.serverSideOf(client);
        ASSERT_TRUE(conn.has_value());
        conns.push_back(*conn);
        if (k == 70) {
            // Closed at once: nobody reads there any more.
            client.reset();
            want.push_back(std::nullopt);
            continue;
        }
        ASSERT_EQ(recvExactly(client.fd(), 100 * k).size(), 100 * k);
        want.push_back(100 * k);
        clients.push_back(std::move(client));
    }

    TcpPeerReads reads;
    Reads got = readsOf(reads, conns);
    waitUntil(
        [&] {
            if (got != want) got = readsOf(reads, conns);
            return got == want;
        },
        2000);
    EXPECT_EQ(got, want);
    EXPECT_EQ(readsOf(reads, {}), Reads{});
}

// How a client ends, after reading some of what it was sent.
enum class Then { ShutWrite, Close, CloseWithWritesStuck };

void endClient(Socket& client, Then then) {
    if (then == Then::ShutWrite) {
        ::shutdown(client.fd(), SHUT_WR);
        return;
    }
    if (then == Then::CloseWithWritesStuck) {
        // Writes the peer does not read, so the close leaves them stuck.
        const std::string block(65536, 'y');
        while (::send(client.fd(), block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
        }
    }
    client.reset();
}

// Once the client is done with its socket there is no reader to tell about,
// however long the kernel keeps the closed socket: neither the diagnostics
// nor the tables tell of it. A client that only ends its sending side still
// reads, and still counts.
TEST_P(TcpPeerReadsOn, AClientThatClosedIsNoLongerCounted) {
    struct Case {
        const char* what;
        std::size_t reads;  // of the 1000 bytes sent
        Then then;
        std::optional<std::uint64_t> read;  // as the diagnostics tell
        const char* look;                   // as the tables tell
    } cases[] = {
        {"ends its sending side, keeps its socket", 600, Then::ShutWrite, 600, "unread 400"},
        // Lingers in FIN_WAIT2 for up to a minute, held by no application.
        {"reads everything, then closes", 1000, Then::Close, std::nullopt, "-"},
        // A reset: the socket is gone at once.
        {"closes with data unread", 400, Then::Close, std::nullopt, "-"},
        // The server takes nothing, so the socket stays in FIN_WAIT1 with
        // its tcp_info, but no application holds it.
        {"closes while its writes are stuck", 1000, Then::CloseWithWritesStuck, std::nullopt, "-"},
    };
    TcpPeerReads reads;
    TcpPeerReads tables(answerNothing);
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        const bool serverReads = tc.then != Then::CloseWithWritesStuck;
        Sender server(GetParam().listenHost, std::string(1000, 'x'), false, serverReads);
        Socket client = connect(server);
        ASSERT_TRUE(client.valid());
        const std::optional<TcpEndpoints> conn = server.serverSideOf(client);
        ASSERT_TRUE(conn.has_value());
        const std::uint16_t clientPort = portOf(client);
        ASSERT_EQ(recvExactly(client.fd(), tc.reads).size(), tc.reads);
        ASSERT_TRUE(waitUntil([&] { return unreadBytes(client) == int(1000 - tc.reads); }, 2000));
        EXPECT_EQ(settledRead(reads, *conn, tc.reads), tc.reads);
        const std::string before = "unread " + std::to_string(1000 - tc.reads);
        EXPECT_EQ(settledLook(tables, *conn, before), before);

        endClient(client, tc.then);
        if (serverReads) ASSERT_TRUE(server.sawEndFrom(clientPort));
        EXPECT_EQ(settledRead(reads, *conn, tc.read), tc.read);
        EXPECT_EQ(settledLook(tables, *conn, tc.look), tc.look);
    }
}

// Both ends of a connected TCP socket, from either side; nothing for a socket
// that is not a connected TCP one.
TEST_P(TcpPeerReadsOn, EndpointsOfTellsBothEndsOfAConnectedTcpSocketOnly) {
    Sender server(GetParam().listenHost, std::string(), false);
    Socket client = connect(server);
    ASSERT_TRUE(client.valid());

    const std::optional<TcpEndpoints> serverSide = server.serverSideOf(client);
    ASSERT_TRUE(serverSide.has_value());
    EXPECT_EQ(serverSide->local.ss_family, GetParam().serverFamily);
    EXPECT_EQ(serverSide->peer.ss_family, GetParam().serverFamily);
    EXPECT_EQ(portIn(serverSide->local), server.port());
    EXPECT_EQ(portIn(serverSide->peer), portOf(client));

    const std::optional<TcpEndpoints> clientSide = TcpPeerReads::endpointsOf(client.fd());
    ASSERT_TRUE(clientSide.has_value());
    EXPECT_EQ(portIn(clientSide->local), portOf(client));
    EXPECT_EQ(portIn(clientSide->peer), server.port());

    Socket unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Socket listening = vigil::test::listenOn(GetParam().listenHost);
    Socket datagram(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(datagram.fd(), reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    for (int fd : {unconnected.fd(), listening.fd(), datagram.fd(), -1}) {
        SCOPED_TRACE(fd);
        EXPECT_FALSE(TcpPeerReads::endpointsOf(fd).has_value());
    }
}

// Where the socket diagnostics do not answer, the socket tables tell what
// waits unread in the client's socket (and nothing of what it read); the end
// of the stream waiting there is no byte of data.
TEST_P(TcpPeerReadsOn, WithoutDiagnosticsTheTablesTellWhatWaitsUnread) {
    struct Case {
        std::size_t sent;
        bool finish;             // the server ends its stream after the data
        std::size_t firstRead;   // what the client reads first
        std::size_t secondRead;  // and then
        const char* afterFirst;
        const char* afterSecond;
    } cases[] = {
        {40000, false, 0, 1000, "unread 40000", "unread 39000"},
        {40000, false, 1000, 5000, "unread 39000", "unread 34000"},
        {1000, true, 600, 300, "unread 400", "unread 100"},
        {1000, true, 0, 1000, "unread 1000", "unread 0"},
    };
    TcpPeerReads reads(answerNothing);
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "sent " << tc.sent << ", read " << tc.firstRead << " then "
                                        << tc.secondRead);
        Sender server(GetParam().listenHost, std::string(tc.sent, 'x'), tc.finish);
        Socket client = connect(server);
        ASSERT_TRUE(client.valid());
        const std::optional<TcpEndpoints> conn = server.serverSideOf(client);
        ASSERT_TRUE(conn.has_value());

        ASSERT_EQ(recvExactly(client.fd(), tc.firstRead).size(), tc.firstRead);
        // Everything sent has come in (the end of the stream too).
        EXPECT_TRUE(waitUntil([&] { return unreadBytes(client) == int(tc.sent - tc.firstRead); }, 2000));
        if (tc.finish) EXPECT_TRUE(waitUntil([&] { return tcpStateOf(client) == TCP_CLOSE_WAIT; }, 2000));
        EXPECT_EQ(settledLook(reads, *conn, tc.afterFirst), tc.afterFirst);

        ASSERT_EQ(recvExactly(client.fd(), tc.secondRead).size(), tc.secondRead);
        EXPECT_EQ(settledLook(reads, *conn, tc.afterSecond), tc.afterSecond);
    }
}


// With the kernel's own diagnostics, look() gives what the client read and
// leaves the tables alone; where this machine refuses the netlink socket,
// the tables stand in.
TEST_P(TcpPeerReadsOn, LookAsksTheKernelsDiagnosticsFirst) {
    Sender server(GetParam().listenHost, std::string(40000, 'x'), false);
    Socket client = connect(server);
    ASSERT_TRUE(client.valid());
    const std::optional<TcpEndpoints> conn = server.serverSideOf(client);
    ASSERT_TRUE(conn.has_value());
    ASSERT_EQ(recvExactly(client.fd(), 1000).size(), 1000u);
    ASSERT_TRUE(waitUntil([&] { return unreadBytes(client) == 39000; }, 2000));

    TcpPeerReads reads;
    const std::string want = sockDiagOpens() ? "read 1000" : "unread 39000";
    EXPECT_EQ(settledLook(reads, *conn, want), want);
}

INSTANTIATE_TEST_SUITE_P(Loopback, TcpPeerReadsOn, ::testing::ValuesIn(kAddresses),
                         [](const ::testing::TestParamInfo<Addresses>& info) { return std::string(info.param.name); });

namespace {

// A folder standing in for /proc/net, with tcp and tcp6 tables written by the test.
class TablesFolder {
public:
    std::string path() const { return m_dir.path().toStdString(); }
    void write(const char* name, const std::string& rows) const {
        std::ofstream(path() + "/" + name)
            << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
            << rows;
    }

private:
    QTemporaryDir m_dir;
};

std::string row(int sl, const char* local, const char* remote, const char* state, const char* queues,
                unsigned long long inode) {
    return "   " + std::to_string(sl) + ": " + local + " " + remote + " " + state + " " + queues +
           " 00:00000000 00000000  1000        0 " + std::to_string(inode) + " 1 0000000000000000 20 4 30 10 -1\n";
}

// Our end on `localHost`, the client's on `peerHost`.
TcpEndpoints ends(const char* localHost, std::uint16_t localPort, const char* peerHost, std::uint16_t peerPort) {
    TcpEndpoints e;
    socklen_t len = 0;
    vigil::test::socketAddress(localHost, localPort, e.local, len);
    vigil::test::socketAddress(peerHost, peerPort, e.peer, len);
    return e;
}

// The relay's connections on 127.0.0.1:8080 and [::1]:8080, by the client's port.
const TcpEndpoints kA = ends("127.0.0.1", 8080, "127.0.0.1", 50000);
const TcpEndpoints kB = ends("::1", 8080, "::1", 50001);
const TcpEndpoints kC = ends("127.0.0.1", 8080, "127.0.0.1", 50002);  // its client a dual-stack socket
const TcpEndpoints kD = ends("127.0.0.1", 8080, "127.0.0.1", 50003);  // its client has our FIN
const TcpEndpoints kE = ends("127.0.0.1", 8080, "127.0.0.1", 50004);  // its client is gone
const TcpEndpoints kG = ends("127.0.0.1", 8080, "127.0.0.1", 50006);
const TcpEndpoints kH = ends("127.0.0.1", 8080, "127.0.0.1", 50007);
const TcpEndpoints kNoEnds{};
const TcpEndpoints kNoPort = ends("0.0.0.0", 0, "127.0.0.1", 8080);  // would be the listening socket's row

// The right rows come after decoys: a first match on anything less than
// both ends would take a decoy's queue.
void writeTables(const TablesFolder& folder) {
    folder.write("tcp",
                 row(0, "0100007F:1F90", "0100007F:C350", "01", "00000000:00000999", 9000) +  // A's own end
                 row(1, "0100007F:C350", "0100007F:1F90", "01", "00000000:00000777", 0) +     // no application
                 row(2, "0100007F:C351", "0100007F:1F90", "01", "00000000:00000555", 9002) +  // another client port
                 row(3, "0200007F:C350", "0100007F:1F90", "01", "00000000:00000444", 9003) +  // 127.0.0.2
                 row(4, "0100007F:C350", "0100007F:1F91", "01", "00000000:00000333", 9004) +  // another server port
                 row(5, "0100007F:C350", "0100007F:1F90", "01", "00000000:00000123", 9001) +  // A's client
                 row(6, "0100007F:C353", "0100007F:1F90", "08", "00000000:00000065", 9005) +  // D's client
                 row(7, "0100007F:C356", "0100007F:1F90", "01", "00000000:00000005", 9006) +  // G's client
                 row(8, "0100007F:C357", "0100007F:1F90", "01", "00000000:00000006", 9007) +  // H's client
                 row(9, "0100007F:C352", "0100007F:1F90", "06", "00000000:00000007", 0) +     // C's, long gone
                 row(10, "0100007F:1F90", "00000000:0000", "0A", "00000000:00000011", 9008));  // the listener
    folder.write("tcp6",
                 row(0, "00000000000000000000000001000000:1F90", "00000000000000000000000001000000:C351", "01",
                     "00000000:00000888", 9100) +  // B's own end
                 row(1, "00000000000000000000000001000000:C351", "00000000000000000000000001000000:1F91", "01",
                     "00000000:00000222", 9101) +  // another server port
                 row(2, "00000000000000000000000001000000:C354", "00000000000000000000000001000000:1F90", "01",
                     "00000000:00000099", 9104) +  // E's ports, on ::1
                 row(3, "00000000000000000000000001000000:C351", "00000000000000000000000001000000:1F90", "01",
                     "00000000:00000040", 9102) +  // B's client
                 row(4, "0000000000000000FFFF00000100007F:C352", "0000000000000000FFFF00000100007F:1F90", "01",
                     "00000000:00000010", 9103));  // C's client
}

// Answers the connections whose client is on 50006 (read 77) or 50007 (not
// held), and no other.
DiagAnswers answerSome(const std::vector<TcpEndpoints>& conns) {
    DiagAnswers out(conns.size());
    for (std::size_t i = 0; i < conns.size(); ++i) {
        const std::uint16_t port = portIn(conns[i].peer);
        if (port == 50006) out[i] = {.answered = true, .read = 77};
        if (port == 50007) out[i] = {.answered = true};
    }
    return out;
}

// The names of the files opened in a folder since the last call.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~OpenWatch() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool valid() const { return m_fd >= 0; }
    std::vector<std::string> opened() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof(buffer));
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) names.emplace_back(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    int m_fd;
};

}  // namespace

// Each connection the diagnostics did not answer gets the unread queue of
// the row whose local end is its client's and whose remote end is ours, held
// by an application; an answered one gets the diagnostics' word alone.
TEST(TcpPeerReadsTables, TakesTheClientsRowAmongDecoys) {
    TablesFolder folder;
    writeTables(folder);
    TcpPeerReads reads(answerSome, folder.path());
    const std::vector<TcpEndpoints> conns = {kB, kA, kNoEnds, kC, kG, kE, kD, kH, kNoPort};
    EXPECT_EQ(shown(reads.look(conns)), (std::vector<std::string>{
                                            "unread 64",   // B
                                            "unread 291",  // A
                                            "-",           // no ends
                                            "unread 16",   // C, in tcp6 as ::ffff:127.0.0.1
                                            "read 77",     // G, answered
                                            "-",           // E
                                            "unread 100",  // D: 101 less our FIN
                                            "-",           // H, answered: not held
                                            "-",           // no port
                                        }));
    // Diagnostics that give fewer answers than asked leave the rest unanswered.
    TcpPeerReads fewer([](const std::vector<TcpEndpoints>&) { return DiagAnswers{{.answered = true, .read = 5}}; },
                       folder.path());
    EXPECT_EQ(shown(fewer.look({kG, kA})), (std::vector<std::string>{"read 5", "unread 291"}));
    EXPECT_EQ(shown(reads.look({})), std::vector<std::string>{});
}

// The tables are read once per look at most, only those that can hold a
// wanted row, and not at all when the diagnostics answered every connection.
TEST(TcpPeerReadsTables, ReadsOnlyTheTablesItNeeds) {
    TablesFolder folder;
    writeTables(folder);
    OpenWatch watch(folder.path());
    if (!watch.valid()) GTEST_SKIP() << "no inotify here";
    const auto answerAll = [](const std::vector<TcpEndpoints>& conns) {
        return DiagAnswers(conns.size(), TcpPeerReads::DiagAnswer{.answered = true, .read = 1});
    };
    struct Case {
        const char* what;
        bool answered;  // the diagnostics answer every connection
        std::vector<TcpEndpoints> conns;
        std::vector<std::string> opened;
    } cases[] = {
        {"every connection answered", true, {kA, kB, kC, kE}, {}},
        {"an IPv4 client found in tcp", false, {kA}, {"tcp"}},
        {"an IPv6 client", false, {kB}, {"tcp6"}},
        // Its client may be a dual-stack socket.
        {"an IPv4 client not in tcp", false, {kC}, {"tcp", "tcp6"}},
        {"many of both kinds", false, {kA, kD, kE, kB, kC, kA}, {"tcp", "tcp6"}},
        {"no connection with usable ends", false, {kNoEnds, kNoPort}, {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        TcpPeerReads::Diagnostics diagnostics = answerNothing;
        if (tc.answered) diagnostics = answerAll;
        TcpPeerReads reads(diagnostics, folder.path());
        watch.opened();
        reads.look(tc.conns);
        EXPECT_EQ(watch.opened(), tc.opened);
    }
}

// No tables to read: what the diagnostics did not answer is simply unknown.
TEST(TcpPeerReadsTables, WithoutTablesTheUnansweredAreUnknown) {
    TablesFolder folder;
    TcpPeerReads reads(answerSome, folder.path() + "/missing");
    EXPECT_EQ(shown(reads.look({kA, kG, kB})), (std::vector<std::string>{"-", "read 77", "-"}));
    // Tables that hold only a header.
    folder.write("tcp", "");
    folder.write("tcp6", "");
    TcpPeerReads empty(answerSome, folder.path());
    EXPECT_EQ(shown(empty.look({kA, kG, kB})), (std::vector<std::string>{"-", "read 77", "-"}));
}

namespace {

// How a stand-in kernel replies to one lookup.
using Reply = std::function<std::string(const nlmsghdr& request, const inet_diag_req_v2& body)>;

// Diagnostics asking a stand-in for the kernel's end of the netlink socket,
// which answers each request with `reply`, one datagram each, as the kernel does.
TcpPeerReads::Diagnostics kernelReplying(Reply reply) {
    return TcpPeerReads::overNetlink([reply = std::move(reply)](std::string_view requests) {
        std::vector<std::string> datagrams;
        for (std::size_t at = 0; at + NLMSG_LENGTH(sizeof(inet_diag_req_v2)) <= requests.size();) {
            nlmsghdr header;
            inet_diag_req_v2 body;
            std::memcpy(&header, requests.data() + at, sizeof(header));
            std::memcpy(&body, requests.data() + at + NLMSG_HDRLEN, sizeof(body));
            if (header.nlmsg_len < NLMSG_LENGTH(sizeof(body))) break;
            datagrams.push_back(reply(header, body));
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
        return datagrams;
    });
}

template <typename T>
void append(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// The kernel's error reply to a request: NLMSG_ERROR with -error and the
// request's header.
Reply failingWith(int error) {
    return [error](const nlmsghdr& request, const inet_diag_req_v2&) {
        nlmsghdr header{};
        header.nlmsg_len = NLMSG_LENGTH(sizeof(nlmsgerr));
        header.nlmsg_type = NLMSG_ERROR;
        header.nlmsg_seq = request.nlmsg_seq;
        nlmsgerr body{};
        body.error = -error;
        body.msg = request;
        std::string out;
        append(out, header);
        append(out, body);
        return out;
    };
}

// What a reply tells of the client's socket.
struct SocketSays {
    std::uint8_t state = 1;  // established
    std::uint32_t rqueue = 0;
    std::uint32_t inode = 4242;
    // The size of the tcp_info attribute sent where the request asks for it
    // (0: none); its bytes_received, at byte 128, where that fits.
    std::size_t infoSize = 0;
    std::uint64_t received = 0;
};

Reply telling(SocketSays says) {
    return [says](const nlmsghdr& request, const inet_diag_req_v2& body) {
        const bool withInfo = says.infoSize > 0 && (body.idiag_ext & (1 << (INET_DIAG_INFO - 1))) != 0;
        inet_diag_msg msg{};
        msg.idiag_family = body.sdiag_family;
        msg.idiag_state = says.state;
        msg.id = body.id;
        msg.idiag_rqueue = says.rqueue;
        msg.idiag_inode = says.inode;
        std::string attr;
        if (withInfo) {
            rtattr head{};
            head.rta_len = static_cast<unsigned short>(RTA_LENGTH(says.infoSize));
            head.rta_type = INET_DIAG_INFO;
            append(attr, head);
            std::string info(says.infoSize, '\0');
            if (says.infoSize >= 136) std::memcpy(info.data() + 128, &says.received, 8);
            attr += info;
            attr.resize(RTA_ALIGN(attr.size()), '\0');
        }
        nlmsghdr header{};
        header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(sizeof(msg)) + attr.size());
        header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        header.nlmsg_seq = request.nlmsg_seq;
        std::string out;
        append(out, header);
        append(out, msg);
        return out + attr;
    };
}

}  // namespace

// An error reply is no word on the reader, whatever the error: a kernel
// without the TCP handler for these lookups fails every one with ENOENT, and
// the tables then tell what waits unread. A reply without bytes_received (no
// tcp_info, or an older kernel's, too short to hold it) still tells the
// queue: that is what waits unread, less our FIN, and the tables are left
// alone.
TEST(TcpPeerReadsNetlink, ErrorRepliesGoToTheTablesAndAQueueAloneIsTheUnread) {
    TablesFolder folder;
    writeTables(folder);
    OpenWatch watch(folder.path());
    if (!watch.valid()) GTEST_SKIP() << "no inotify here";
    // ENOENT for an IPv6 lookup, a reply without tcp_info telling 700 unread for an IPv4 one.
    const Reply byFamily = [](const nlmsghdr& request, const inet_diag_req_v2& body) {
        if (body.sdiag_family == AF_INET6) return failingWith(ENOENT)(request, body);
        return telling({.rqueue = 700})(request, body);
    };
    // tcp_info for the first look, an error for the second.
    const Reply secondFails = [](const nlmsghdr& request, const inet_diag_req_v2& body) {
        if (body.idiag_ext == 0) return failingWith(ENOENT)(request, body);
        return telling({.rqueue = 700, .infoSize = 232, .received = 5000})(request, body);
    };
    struct Case {
        const char* what;
        Reply reply;
        std::vector<TcpEndpoints> conns;
        std::vector<std::string> want;
        std::vector<std::string> opened;
    } cases[] = {
        {"every lookup fails with ENOENT",
         failingWith(ENOENT),
         {kA, kB, kC},
         {"unread 291", "unread 64", "unread 16"},
         {"tcp", "tcp6"}},
        {"every lookup fails with EPERM", failingWith(EPERM), {kA}, {"unread 291"}, {"tcp"}},
        {"the second look fails", secondFails, {kA}, {"unread 291"}, {"tcp"}},
        {"the IPv6 lookups fail, the IPv4 ones come without tcp_info",
         byFamily,
         {kB, kA},
         {"unread 64", "unread 700"},
         {"tcp6"}},
        {"no tcp_info", telling({.rqueue = 700}), {kA, kB}, {"unread 700", "unread 700"}, {}},
        {"an older kernel's tcp_info, 104 bytes, before bytes_received",
         telling({.rqueue = 700, .infoSize = 104, .received = 5000}),
         {kA},
         {"unread 700"},
         {}},
        {"no tcp_info, our FIN in (close wait)", telling({.state = 8, .rqueue = 701}), {kA}, {"unread 700"}, {}},
        {"no tcp_info, held by no application", telling({.rqueue = 700, .inode = 0}), {kA}, {"-"}, {}},
        {"tcp_info: 5000 in, 700 unread",
         telling({.rqueue = 700, .infoSize = 232, .received = 5000}),
         {kA},
         {"read 4300"},
         {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        TcpPeerReads reads(kernelReplying(tc.reply), folder.path());
        watch.opened();
        EXPECT_EQ(shown(reads.look(tc.conns)), tc.want);
        EXPECT_EQ(watch.opened(), tc.opened);
    }
}
