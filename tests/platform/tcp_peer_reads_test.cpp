// What a local client has read, as the kernel tells it about the client's
// socket, traced with loopback connections of the test's own.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp_peer_reads.h"
#include "support/loopback_sockets.h"
#include "support/test_env.h"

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

// Asks until the answer is `want` and gives the last answer: the kernel's
// counters settle within moments once data stops moving.
std::optional<std::uint64_t> settledRead(TcpPeerReads& reads, const TcpEndpoints& conn,
                                         std::optional<std::uint64_t> want) {
    std::optional<std::uint64_t> got = reads.read({conn}).at(0);
    waitUntil(
        [&] {
            if (got != want) got = reads.read({conn}).at(0);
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
        const std::optional<std::uint64_t> got = reads.read({*conn}).at(0);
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
    Reads got = reads.read(conns);
    waitUntil(
        [&] {
            if (got != want) got = reads.read(conns);
            return got == want;
        },
        2000);
    EXPECT_EQ(got, want);
    EXPECT_EQ(reads.read({}), Reads{});
}

// Once the client is done with its socket there is no reader to tell about,
// however long the kernel keeps the closed socket. A client that only ends
// its sending side still reads, and still counts.
TEST_P(TcpPeerReadsOn, AClientThatClosedIsNoLongerCounted) {
    enum class Then { ShutWrite, Close, CloseWithWritesStuck };
    struct Case {
        const char* what;
        std::size_t reads;  // of the 1000 bytes sent
        Then then;
        std::optional<std::uint64_t> want;
    } cases[] = {
        {"ends its sending side, keeps its socket", 1000, Then::ShutWrite, 1000},
        // Lingers in FIN_WAIT2 for up to a minute, held by no application.
        {"reads everything, then closes", 1000, Then::Close, std::nullopt},
        // A reset: the socket is gone at once.
        {"closes with data unread", 400, Then::Close, std::nullopt},
        // The server takes nothing, so the socket stays in FIN_WAIT1 with
        // its tcp_info, but no application holds it.
        {"closes while its writes are stuck", 1000, Then::CloseWithWritesStuck, std::nullopt},
    };
    TcpPeerReads reads;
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
        EXPECT_EQ(settledRead(reads, *conn, tc.reads), tc.reads);

        if (tc.then == Then::ShutWrite) {
            ::shutdown(client.fd(), SHUT_WR);
        } else if (tc.then == Then::CloseWithWritesStuck) {
            const std::string block(65536, 'y');
            while (::send(client.fd(), block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
            }
            client.reset();
        } else {
            client.reset();
        }
        if (serverReads) ASSERT_TRUE(server.sawEndFrom(clientPort));
        EXPECT_EQ(settledRead(reads, *conn, tc.want), tc.want);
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

INSTANTIATE_TEST_SUITE_P(Loopback, TcpPeerReadsOn, ::testing::ValuesIn(kAddresses),
                         [](const ::testing::TestParamInfo<Addresses>& info) { return std::string(info.param.name); });
