// The local model proxy against stand-in upstream servers on loopback.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <mutex>
#include <thread>

#include "platform/tcp_connect_probe.h"
#include "services/LocalAIService.h"
#include "services/LocalAPILatencyService.h"
#include "services/LocalAPIProxyService.h"
#include "support/loopback_sockets.h"
#include "support/test_env.h"

using vigil::LocalAPIProxyService;
using vigil::test::closedPort;
using vigil::test::connectTo;
using vigil::test::listenOn;
using vigil::test::LoopbackServer;
using vigil::test::portOf;
using vigil::test::recvAll;
using vigil::test::recvExactly;
using vigil::test::recvUntil;
using vigil::test::sendAll;
using vigil::test::Socket;
using vigil::test::waitUntil;

namespace {

const std::string kFailsafe =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json\r\n"
    "Connection: close\r\n"
    "\r\n"
    "{\"error\": \"Local Ollama service (port 11434) is not running or suspended by Vigilometer battery "
    "protectors.\"}";

// Keeps every console line. The lines live apart from the proxy: the proxy
// thread may still say something while the test's proxy is being destroyed
// (this class's members go before the base class stops that thread).
class TestProxy : public LocalAPIProxyService {
public:
    TestProxy() {
        setConsoleSink([store = m_store](const QString& line) {
            std::lock_guard<std::mutex> lock(store->mutex);
            store->lines << line;
        });
    }
    QStringList lines() const {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        return m_store->lines;
    }
    int linesStartingWith(const QString& prefix) const {
        int n = 0;
        for (const QString& l : lines())
            if (l.startsWith(prefix)) ++n;
        return n;
    }

private:
    struct Lines {
        std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<Lines> m_store = std::make_shared<Lines>();
};

std::string randomBytes(std::size_t n, quint32 seed) {
    QRandomGenerator gen(seed);
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(gen.bounded(256));
    return s;
}

QByteArray sha256(const std::string& s) {
    return QCryptographicHash::hash(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())),
                                    QCryptographicHash::Sha256)
        .toHex();
}

// Upstream handlers.
void echoUntilEnd(int fd) {
    char buf[65536];
    for (;;) {
        const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
        if (r <= 0) return;
        if (!sendAll(fd, buf, static_cast<std::size_t>(r))) return;
    }
}

class ProxyTest : public ::testing::Test {
protected:
    // Starts the proxy on an ephemeral port in front of `upstreamPort`.
    void startProxy(std::uint16_t upstreamPort) {
        proxy.setUpstream(QStringLiteral("127.0.0.1"), upstreamPort);
        proxy.startProxy(0);
        ASSERT_TRUE(waitUntil([&] { return proxy.isRunning(); }));
        port = proxy.listeningPort();
        ASSERT_NE(port, 0);
    }
    TestProxy proxy;
    std::uint16_t port = 0;
};

}  // namespace

TEST(ProxyFailsafe, ReplyIsTheExact196ByteServiceUnavailableAnswer) {
    EXPECT_EQ(LocalAPIProxyService::failsafeReply().toStdString(), kFailsafe);
    EXPECT_EQ(LocalAPIProxyService::failsafeReply().size(), 196);
}

TEST(ProxyModelSearch, FindsTheFirstQuotedModelValue) {
    struct Case {
        QByteArray chunk;
        QString expected;
    };
    const QString longName(4000, QLatin1Char('m'));
    const Case cases[] = {
        {R"({"model": "llama3:8b", "prompt": "hi"})", QStringLiteral("llama3:8b")},
        {R"({"model":"x"})", QStringLiteral("x")},
        {"POST /api/generate HTTP/1.1\r\n\r\n{\"model\" \t:\r\n  \"qwen2.5:7b\"}", QStringLiteral("qwen2.5:7b")},
        {R"({"model": ""})", QStringLiteral("General Request")},
        {"GET /api/tags HTTP/1.1\r\nHost: localhost\r\n\r\n", QStringLiteral("General Request")},
        {R"({"model": 5})", QStringLiteral("General Request")},
        {R"({"Model": "X"})", QStringLiteral("General Request")},
        {R"({"model": "unterminated)", QStringLiteral("General Request")},
        {R"({"model": "", "options": {"model": "second"}})", QStringLiteral("second")},
        {R"({"model": "first"} {"model": "later"})", QStringLiteral("first")},
        {R"("model""model": "b")", QStringLiteral("b")},
        {"{\"model\": \"two\nlines\"}", QStringLiteral("two\nlines")},
        {"{\"model\":\xe2\x80\x83\"em-space\"}", QStringLiteral("em-space")},
        {"{\"model\": \"bad\xff\"}", QStringLiteral("bad") + QChar(0xFFFD)},
        {"{\"model\": \"" + longName.toUtf8() + "\"}", longName},
        {"{\"model\": \"\xe6\xa8\xa1\xe5\x9e\x8b\"}", QString::fromUtf8("\xe6\xa8\xa1\xe5\x9e\x8b")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalAPIProxyService::routedModelName(c.chunk), c.expected) << c.chunk.left(80).toStdString();
}

TEST_F(ProxyTest, StartsOnceStopsOnceAndKeepsTheCountAcrossAStop) {
    LoopbackServer upstream(echoUntilEnd);
    startProxy(upstream.port());
    EXPECT_EQ(proxy.lines(), QStringList{QStringLiteral("🚀 Local API Proxy listening on port %1").arg(port)});
    EXPECT_EQ(proxy.lastRoutedModel(), QStringLiteral("None"));
    EXPECT_EQ(proxy.requestCount(), 0);

    proxy.startProxy(0);  // already running: nothing happens
    vigil::test::spinFor(100);
    EXPECT_EQ(proxy.lines().size(), 1);
    EXPECT_EQ(proxy.listeningPort(), port);

    {
        Socket c = connectTo(port);
        ASSERT_TRUE(sendAll(c.fd(), std::string(R"({"model": "phi3:mini"})")));
        EXPECT_EQ(recvExactly(c.fd(), 22), R"({"model": "phi3:mini"})");
    }
    ASSERT_TRUE(waitUntil([&] { return proxy.lastRoutedModel() == QStringLiteral("phi3:mini"); }));
    ASSERT_TRUE(waitUntil([&] { return proxy.requestCount() == 1; }));

    proxy.stopProxy();
    ASSERT_TRUE(waitUntil([&] { return !proxy.isRunning(); }));
    EXPECT_EQ(proxy.lastRoutedModel(), QStringLiteral("None"));
    EXPECT_EQ(proxy.requestCount(), 1);
    proxy.stopProxy();
    // The stop line arrives from the proxy's thread; a second stop adds none.
    ASSERT_TRUE(waitUntil([&] { return proxy.linesStartingWith(QStringLiteral("🛑 Local API Proxy stopped")) >= 1; }));
    vigil::test::spinFor(100);
    EXPECT_EQ(proxy.linesStartingWith(QStringLiteral("🛑 Local API Proxy stopped")), 1);
    int err = 0;
    EXPECT_FALSE(connectTo(port, "127.0.0.1", 1000, &err).valid());
    EXPECT_EQ(err, ECONNREFUSED);

    proxy.startProxy(0);
    ASSERT_TRUE(waitUntil([&] { return proxy.isRunning(); }));
    EXPECT_EQ(proxy.requestCount(), 1);
}

TEST_F(ProxyTest, StopWhenNeverStartedSaysNothing) {
    QSignalSpy running(&proxy, &LocalAPIProxyService::isRunningChanged);
    proxy.stopProxy();
    vigil::test::spinFor(30);
    EXPECT_TRUE(proxy.lines().isEmpty());
    EXPECT_EQ(running.count(), 0);
}

TEST_F(ProxyTest, BusyPortGivesTheBindLineAndStaysOffUntilAFreePortIsTried) {
    Socket taken = listenOn("127.0.0.1");
    proxy.startProxy(portOf(taken));
    vigil::test::spinFor(50);
    EXPECT_FALSE(proxy.isRunning());
    EXPECT_EQ(proxy.lines(), QStringList{QStringLiteral("❌ Failed to bind local proxy: Address already in use")});
    proxy.startProxy(0);
    EXPECT_TRUE(waitUntil([&] { return proxy.isRunning(); }));
}

TEST_F(ProxyTest, RefusesToListenOnTheModelServersOwnPort) {
    proxy.startProxy(11434);
    vigil::test::spinFor(50);
    EXPECT_FALSE(proxy.isRunning());
    EXPECT_EQ(proxy.listeningPort(), 0);
    EXPECT_EQ(proxy.lines(), QStringList{QStringLiteral(
                                 "❌ Failed to bind local proxy: port 11434 is the local model server's own port")});
}

TEST_F(ProxyTest, ListensOnLoopbackAddressesOnly) {
    LoopbackServer upstream(echoUntilEnd);
    startProxy(upstream.port());
    int err = 0;
    EXPECT_FALSE(connectTo(port, "127.0.0.2", 1000, &err).valid());
    EXPECT_EQ(err, ECONNREFUSED);
    EXPECT_TRUE(connectTo(port, "127.0.0.1").valid());
    if (vigil::test::ipv6LoopbackAvailable()) {
        Socket v6 = connectTo(port, "::1");
        ASSERT_TRUE(v6.valid());
        ASSERT_TRUE(sendAll(v6.fd(), std::string("ping")));
        EXPECT_EQ(recvExactly(v6.fd(), 4), "ping");
    }
}

TEST_F(ProxyTest, RandomBinaryPassesUnchangedBothWaysWithAFirstChunkOverFourKilobytes) {
    LoopbackServer upstream(echoUntilEnd);
    startProxy(upstream.port());
    const std::string payload = randomBytes(3 * 1024 * 1024 + 12345, 7);
    Socket c = connectTo(port);
    std::thread sender([&] {
        sendAll(c.fd(), payload);
        ::shutdown(c.fd(), SHUT_WR);
    });
    bool ended = false;
    const std::string back = recvAll(c.fd(), &ended);
    sender.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(back.size(), payload.size());
    EXPECT_EQ(sha256(back), sha256(payload));
    EXPECT_TRUE(waitUntil([&] { return proxy.requestCount() == 1; }));
}

TEST_F(ProxyTest, MultiMegabyteAnswerArrivesWhole) {
    const std::string answer = randomBytes(16 * 1024 * 1024, 11);
    LoopbackServer upstream([&](int fd) {
        recvUntil(fd, "\r\n\r\n");
        sendAll(fd, answer);
    });
    startProxy(upstream.port());
    Socket c = connectTo(port);
    ASSERT_TRUE(sendAll(c.fd(), std::string("GET /big HTTP/1.1\r\nHost: x\r\n\r\n")));
    bool ended = false;
    const std::string got = recvAll(c.fd(), &ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(got.size(), answer.size());
    EXPECT_EQ(sha256(got), sha256(answer));
}

TEST_F(ProxyTest, ModelNamedBeyondTheFirstChunkIsNotSeenButTheRequestArrivesUnchanged) {
    std::string received;
    std::mutex m;
    LoopbackServer upstream([&](int fd) {
        const std::string all = recvAll(fd);
        std::lock_guard<std::mutex> lock(m);
        received = all;
    });
    startProxy(upstream.port());
    const std::string body = "{\"prompt\": \"" + std::string(5000, 'p') + "\", \"model\": \"late:1b\"}";
    const std::string request = "POST /api/generate HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    {
        Socket c = connectTo(port);
        ASSERT_TRUE(sendAll(c.fd(), request));
        ::shutdown(c.fd(), SHUT_WR);
        recvAll(c.fd());
    }
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return received.size() == request.size();
    }));
    EXPECT_EQ(received, request);
    EXPECT_TRUE(waitUntil([&] { return proxy.lastRoutedModel() == QStringLiteral("General Request"); }));
}

TEST_F(ProxyTest, NothingOnTheUpstreamPortGivesTheFailsafeReplyThenTheEnd) {
    startProxy(closedPort());
    Socket c = connectTo(port);
    ASSERT_TRUE(sendAll(c.fd(), std::string("POST /api/chat HTTP/1.1\r\n\r\n{\"model\": \"mistral\"}")));
    bool ended = false;
    EXPECT_EQ(recvAll(c.fd(), &ended), kFailsafe);
    EXPECT_TRUE(ended);
    ASSERT_TRUE(waitUntil([&] { return proxy.lastRoutedModel() == QStringLiteral("mistral"); }));
    EXPECT_EQ(proxy.linesStartingWith(
                  QStringLiteral("❌ Local Ollama (11434) is offline or unavailable: Connection refused")),
              1);
    EXPECT_TRUE(proxy.isRunning());
}

TEST_F(ProxyTest, FailsafeReachesAClientWhoseRequestIsStillBeingSent) {
    startProxy(closedPort());
    Socket c = connectTo(port);
    // Far more than the first chunk: the rest is still unread when the
    // failsafe goes out, and must not reset the connection under the reply.
    const std::string big = "POST /api/generate HTTP/1.1\r\n\r\n" + std::string(200000, 'x');
    std::thread sender([&] { sendAll(c.fd(), big); });
    bool ended = false;
    const std::string got = recvAll(c.fd(), &ended);
    sender.join();
    EXPECT_EQ(got, kFailsafe);
    EXPECT_TRUE(ended);
}

TEST_F(ProxyTest, UpstreamThatNeverAnswersTheConnectGetsTheFailsafeAfterFiveSeconds) {
    Socket stuck = listenOn("127.0.0.1", 0, 0);
    Socket filler = connectTo(portOf(stuck));  // the accept queue is now full
    startProxy(portOf(stuck));
    Socket c = connectTo(port);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(sendAll(c.fd(), std::string("GET /api/ps HTTP/1.1\r\n\r\n")));
    EXPECT_EQ(recvAll(c.fd()), kFailsafe);
    EXPECT_GE(t.elapsed(), 4900);
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_EQ(proxy.linesStartingWith(
                  QStringLiteral("❌ Local Ollama (11434) is offline or unavailable: Connection timed out")),
              1);
}

TEST_F(ProxyTest, ClientThatHalfClosesAfterItsRequestGetsTheWholeAnswer) {
    const std::string answer = randomBytes(300000, 3);
    LoopbackServer upstream([&](int fd) {
        recvAll(fd);  // the request ends with the client's end of stream
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sendAll(fd, answer);
    });
    startProxy(upstream.port());
    Socket c = connectTo(port);
    ASSERT_TRUE(sendAll(c.fd(), std::string("GET / HTTP/1.0\r\n\r\n")));
    ::shutdown(c.fd(), SHUT_WR);
    bool ended = false;
    const std::string got = recvAll(c.fd(), &ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(sha256(got), sha256(answer));
}

TEST_F(ProxyTest, ClientThatClosesWithoutSendingIsCountedAndReachesNoServer) {
    LoopbackServer upstream(echoUntilEnd);
    startProxy(upstream.port());
    {
        Socket c = connectTo(port);
        ASSERT_TRUE(sendAll(c.fd(), std::string(R"({"model": "kept"})")));
        recvExactly(c.fd(), 17);
    }
    ASSERT_TRUE(waitUntil([&] { return proxy.lastRoutedModel() == QStringLiteral("kept"); }));
    const int upstreamBefore = upstream.accepted();
    { Socket silent = connectTo(port); }
    ASSERT_TRUE(waitUntil([&] { return proxy.requestCount() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return proxy.openConnections() == 0; }));
    EXPECT_EQ(upstream.accepted(), upstreamBefore);
    EXPECT_EQ(proxy.lastRoutedModel(), QStringLiteral("kept"));
}

TEST_F(ProxyTest, KeptAliveConnectionCountsOnceAndOnlyItsFirstChunkIsSearched) {
    LoopbackServer upstream(echoUntilEnd);
    startProxy(upstream.port());
    Socket c = connectTo(port);
    const std::string first = R"({"model": "first:1b"})";
    const std::string second = R"({"model": "second:2b"})";
    ASSERT_TRUE(sendAll(c.fd(), first));
    EXPECT_EQ(recvExactly(c.fd(), first.size()), first);
    ASSERT_TRUE(sendAll(c.fd(), second));
    EXPECT_EQ(recvExactly(c.fd(), second.size()), second);
    vigil::test::spinFor(100);
    EXPECT_EQ(proxy.requestCount(), 1);
    EXPECT_EQ(proxy.lastRoutedModel(), QStringLiteral("first:1b"));
}

TEST_F(ProxyTest, ABurstOfConnectionsReachesTheMainThreadAsOneChange) {
    LoopbackServer upstream(echoUntilEnd);
    startProxy(upstream.port());
    QSignalSpy counts(&proxy, &LocalAPIProxyService::requestCountChanged);
    QSignalSpy models(&proxy, &LocalAPIProxyService::lastRoutedModelChanged);
    // Forty requests relayed while the main thread takes no events: each one
    // is answered through the proxy, and the count follows in one change.
    std::vector<Socket> clients;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(connectTo(port));
        const std::string body = R"({"model": "burst:7b", "n": )" + std::to_string(i) + "}";
        ASSERT_TRUE(sendAll(clients.back().fd(), body));
        ASSERT_EQ(recvExactly(clients.back().fd(), body.size()), body);
    }
    EXPECT_EQ(proxy.requestCount(), 0);  // nothing is applied behind the main thread's back
    ASSERT_TRUE(waitUntil([&] { return proxy.requestCount() == 40; }));
    vigil::test::spinFor(50);
    EXPECT_EQ(proxy.requestCount(), 40);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(proxy.lastRoutedModel(), QStringLiteral("burst:7b"));
    EXPECT_EQ(models.count(), 1);
    // The next connection is a change of its own.
    Socket late = connectTo(port);
    ASSERT_TRUE(sendAll(late.fd(), std::string(R"({"model":"late:1b"})")));
    ASSERT_TRUE(waitUntil([&] { return proxy.lastRoutedModel() == QStringLiteral("late:1b"); }));
    EXPECT_EQ(proxy.requestCount(), 41);
    EXPECT_EQ(counts.count(), 2);
}

TEST_F(ProxyTest, ConnectionsAlreadyRelayedOutliveAStop) {
    LoopbackServer upstream(echoUntilEnd);
    startProxy(upstream.port());
    Socket c = connectTo(port);
    ASSERT_TRUE(sendAll(c.fd(), std::string("one")));
    EXPECT_EQ(recvExactly(c.fd(), 3), "one");
    proxy.stopProxy();
    ASSERT_TRUE(waitUntil([&] { return !proxy.isRunning(); }));
    ASSERT_TRUE(sendAll(c.fd(), std::string("two")));
    EXPECT_EQ(recvExactly(c.fd(), 3), "two");
}

TEST_F(ProxyTest, UpstreamThatEndsFirstEndsTheClientAfterItsLastByte) {
    LoopbackServer upstream([](int fd) {
        recvUntil(fd, "\n");
        sendAll(fd, std::string("bye\n"));
    });
    startProxy(upstream.port());
    Socket c = connectTo(port);
    ASSERT_TRUE(sendAll(c.fd(), std::string("hello\n")));
    bool ended = false;
    EXPECT_EQ(recvAll(c.fd(), &ended), "bye\n");
    EXPECT_TRUE(ended);
    // The client may still send; its own end closes the relay.
    EXPECT_EQ(proxy.openConnections(), 1);
    c.reset();
    ASSERT_TRUE(waitUntil([&] { return proxy.openConnections() == 0; }));
}

TEST_F(ProxyTest, ResetBeforeTheFirstChunkPrintsTheReadErrorLine) {
    LoopbackServer upstream(echoUntilEnd);
    startProxy(upstream.port());
    {
        Socket c = connectTo(port);
        linger l{1, 0};
        ::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    }  // closing with linger 0 sends a reset
    ASSERT_TRUE(waitUntil([&] { return proxy.requestCount() == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        return proxy.linesStartingWith(QStringLiteral("❌ Inbound connection read error: Connection reset by peer")) ==
               1;
    }));
    EXPECT_EQ(upstream.accepted(), 0);
}

TEST_F(ProxyTest, SilentConnectionsGiveTheirSlotsUpToAClientThatSpeaks) {
    LoopbackServer upstream(echoUntilEnd);
    startProxy(upstream.port());
    std::vector<Socket> silent;
    for (int i = 0; i < 512; ++i) {
        silent.push_back(connectTo(port));
        ASSERT_TRUE(silent.back().valid());
    }
    ASSERT_TRUE(waitUntil([&] { return proxy.openConnections() == 512; }));
    std::vector<Socket> speakers;  // stay open: each one takes a slot for good
    for (int round = 0; round < 3; ++round) {
        speakers.push_back(connectTo(port));
        const Socket& speaker = speakers.back();
        const std::string request = R"({"model": "after-the-crowd"})";
        ASSERT_TRUE(sendAll(speaker.fd(), request));
        EXPECT_EQ(recvExactly(speaker.fd(), request.size()), request) << "round " << round;
        // The oldest silent connection was closed to make room.
        bool ended = false;
        EXPECT_EQ(recvAll(silent[static_cast<std::size_t>(round)].fd(), &ended), "");
        EXPECT_TRUE(ended);
        EXPECT_EQ(proxy.openConnections(), 512);
    }
    ASSERT_TRUE(waitUntil([&] { return proxy.requestCount() == 515; }));
    // The others are still open.
    pollfd p{silent[3].fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

TEST_F(ProxyTest, AtTheCapOfBusyConnectionsANewcomerIsClosedAndNoBusyOneIsCut) {
    // Echoes however long a connection stays quiet (setting up 512 of them
    // can take long on a slow build).
    LoopbackServer upstream([](int fd) {
        char buf[4096];
        for (;;) {
            const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (r <= 0 || !sendAll(fd, buf, static_cast<std::size_t>(r))) return;
        }
    });
    proxy.setFirstByteTimeoutMs(100);
    startProxy(upstream.port());
    std::vector<Socket> busy;
    for (int i = 0; i < 512; ++i) {
        busy.push_back(connectTo(port));
        ASSERT_TRUE(sendAll(busy.back().fd(), std::string("a")));
        ASSERT_EQ(recvExactly(busy.back().fd(), 1), "a");
    }
    EXPECT_EQ(proxy.openConnections(), 512);
    Socket extra = connectTo(port);
    ASSERT_TRUE(extra.valid());
    bool ended = false;
    EXPECT_EQ(recvAll(extra.fd(), &ended), "");
    EXPECT_TRUE(ended);
    ASSERT_TRUE(waitUntil([&] { return proxy.requestCount() == 513; }));
    EXPECT_EQ(proxy.openConnections(), 512);

    // Quiet for longer than the first-byte time-out, yet every one is kept.
    vigil::test::spinFor(300);
    EXPECT_EQ(proxy.openConnections(), 512);
    for (Socket& s : {std::ref(busy.front()), std::ref(busy.back())}) {
        ASSERT_TRUE(sendAll(s.fd(), std::string("again")));
        EXPECT_EQ(recvExactly(s.fd(), 5), "again");
    }

    busy.pop_back();
    ASSERT_TRUE(waitUntil([&] { return proxy.openConnections() == 511; }));
    Socket again = connectTo(port);
    ASSERT_TRUE(sendAll(again.fd(), std::string("served")));
    EXPECT_EQ(recvExactly(again.fd(), 6), "served");
}

TEST(ProxyDefaults, SilentConnectionsAreGivenTenSeconds) {
    EXPECT_EQ(LocalAPIProxyService::kFirstByteTimeoutMs, 10000);
    EXPECT_EQ(LocalAPIProxyService::kMaxConnections, 512);
}

TEST_F(ProxyTest, SilentConnectionClosesAfterTheFirstByteTimeoutWhileAWaitingRequestIsKept) {
    LoopbackServer upstream([](int fd) {
        recvUntil(fd, "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a long answer
        sendAll(fd, std::string("slow answer\n"));
    });
    proxy.setFirstByteTimeoutMs(150);
    startProxy(upstream.port());
    Socket waiting = connectTo(port);
    ASSERT_TRUE(sendAll(waiting.fd(), std::string("POST /api/generate\n")));
    QElapsedTimer t;
    t.start();
    Socket silent = connectTo(port);
    bool ended = false;
    EXPECT_EQ(recvAll(silent.fd(), &ended), "");
    EXPECT_TRUE(ended);
    EXPECT_GE(t.elapsed(), 100);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(recvAll(waiting.fd(), &ended), "slow answer\n");
    EXPECT_TRUE(ended);
    EXPECT_EQ(upstream.accepted(), 1);
}

namespace {
// Byte i of a long answer.
char answerByte(std::uint64_t i) { return static_cast<char>((i * 2654435761ULL) >> 11); }

bool isAnswerPrefix(const std::string& got) {
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != answerByte(i)) return false;
    return true;
}

// Bytes the kernel still holds unacknowledged in a socket's send queue.
int unsentBytes(int fd) {
    int n = 0;
    ::ioctl(fd, SIOCOUTQ, &n);
    return n;
}
}  // namespace

TEST_F(ProxyTest, AnswerFollowedByAResetArrivesWholeAtAClientThatReadsLate) {
    // The server writes until the path to a client that does not read yet is
    // full, then resets. Everything the proxy's side took in before the reset
    // must still reach the client.
    std::atomic<std::uint64_t> delivered{0};
    std::atomic<bool> reset{false};
    LoopbackServer upstream([&](int fd) {
        recvUntil(fd, "\n");
        std::vector<char> block(65536);
        std::uint64_t sent = 0;
        for (;;) {
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = answerByte(sent + i);
            const ssize_t n = ::send(fd, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::uint64_t>(n);
                continue;
            }
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 300) == 0) break;  // the path is full
        }
        int unsent = unsentBytes(fd);
        for (int settled = 0; settled < 5;) {  // until nothing moves for 100 ms
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int now = unsentBytes(fd);
            settled = now == unsent ? settled + 1 : 0;
            unsent = now;
        }
        delivered = sent - static_cast<std::uint64_t>(unsent);
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        // Closes the socket now (a reset, as it lingers for 0 s); the number
        // stays taken until the server closes it after this handler.
        const int placeholder = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(placeholder, fd);
        ::close(placeholder);
        reset = true;
    });
    startProxy(upstream.port());
    Socket c = connectTo(port);
    ASSERT_TRUE(sendAll(c.fd(), std::string("GET /answer\n")));
    ASSERT_TRUE(waitUntil([&] { return reset.load(); }, 8000));
    vigil::test::spinFor(200);  // the proxy meets the reset before the client reads
    bool ended = false;
    const std::string got = recvAll(c.fd(), &ended);
    EXPECT_TRUE(ended);
    EXPECT_GT(delivered.load(), 0u);
    EXPECT_GE(got.size(), delivered.load());
    EXPECT_TRUE(isAnswerPrefix(got));
    c.reset();
    EXPECT_TRUE(waitUntil([&] { return proxy.openConnections() == 0; }));
}

TEST_F(ProxyTest, HugeHeaderRefusedByTheServerStillGetsTheServersAnswer) {
    const std::string refusal =
        "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    LoopbackServer upstream([&](int fd) {
        recvExactly(fd, 8192);  // reads a little, refuses, closes with the rest unread: a reset
        sendAll(fd, refusal);
    });
    startProxy(upstream.port());
    const std::string request = "GET /api/tags HTTP/1.1\r\nHost: localhost\r\nX-Filler: " + std::string(10 << 20, 'a');
    for (int i = 0; i < 10; ++i) {
        Socket c = connectTo(port);
        std::thread sender([&] { sendAll(c.fd(), request); });
        EXPECT_EQ(recvAll(c.fd()), refusal) << "try " << i;
        sender.join();
    }
    EXPECT_TRUE(waitUntil([&] { return proxy.openConnections() == 0; }));
}

TEST_F(ProxyTest, ThisApplicationsOwnProbesAreNotCounted) {
    LoopbackServer upstream(echoUntilEnd);
    startProxy(upstream.port());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vigil::probeLocalPort(port), vigil::ProbeOutcome::Connected);
    { Socket real = connectTo(port); }
    ASSERT_TRUE(waitUntil([&] { return proxy.requestCount() == 1; }));
    vigil::test::spinFor(100);
    EXPECT_EQ(proxy.requestCount(), 1);
}

namespace {
int openDescriptors() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}
}  // namespace

TEST_F(ProxyTest, UpstreamResetRightAfterItsAnswerPassesTheAnswerThenEnds) {
    LoopbackServer upstream([](int fd) {
        recvUntil(fd, "\n");
        sendAll(fd, std::string(1000, 'a'));
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    });  // the server closes the socket after the handler: a reset
    startProxy(upstream.port());
    Socket c = connectTo(port);
    ASSERT_TRUE(sendAll(c.fd(), std::string("go\n")));
    bool ended = false;
    EXPECT_EQ(recvAll(c.fd(), &ended), std::string(1000, 'a'));
    EXPECT_TRUE(ended);
    c.reset();
    EXPECT_TRUE(waitUntil([&] { return proxy.openConnections() == 0; }));
}

TEST_F(ProxyTest, ManyConnectionsEndingInEveryWayLeaveNoDescriptorBehind) {
    // Echoes, except that a connection opening with "reset" gets "bye" and a reset.
    LoopbackServer upstream([](int fd) {
        char buf[65536];
        bool first = true;
        for (;;) {
            const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
            if (r <= 0) return;
            if (first && std::string_view(buf, static_cast<std::size_t>(r)).starts_with("reset")) {
                sendAll(fd, std::string("bye"));
                linger l{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
                return;
            }
            first = false;
            if (!sendAll(fd, buf, static_cast<std::size_t>(r))) return;
        }
    });
    proxy.setLingerMs(300);
    startProxy(upstream.port());
    {  // warm-up: the proxy thread and its descriptors exist before counting
        Socket c = connectTo(port);
        sendAll(c.fd(), std::string("x"));
        recvExactly(c.fd(), 1);
    }
    ASSERT_TRUE(waitUntil([&] { return proxy.openConnections() == 0; }));
    const int before = openDescriptors();
    int answersMissing = 0;
    for (int i = 0; i < 500; ++i) {
        Socket c = connectTo(port);
        switch (i % 5) {
        case 0: break;  // closes without a word
        case 1:
            sendAll(c.fd(), std::string("hello"));
            answersMissing += recvExactly(c.fd(), 5) != "hello";
            break;
        case 2:
            sendAll(c.fd(), std::string("half"));
            ::shutdown(c.fd(), SHUT_WR);
            answersMissing += recvAll(c.fd()) != "half";
            break;
        case 3:  // the server answers, then resets
            sendAll(c.fd(), std::string("reset"));
            answersMissing += recvAll(c.fd()) != "bye";
            break;
        case 4: {  // the client resets after its answer
            sendAll(c.fd(), std::string("abc"));
            answersMissing += recvExactly(c.fd(), 3) != "abc";
            linger l{1, 0};
            ::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof(l));
            break;
        }
        }
    }
    EXPECT_EQ(answersMissing, 0);
    ASSERT_TRUE(waitUntil([&] { return proxy.openConnections() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() <= before; }));
    EXPECT_TRUE(waitUntil([&] { return proxy.requestCount() == 501; }));
}
