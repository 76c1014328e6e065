// The local model proxy against stand-in upstream servers on loopback.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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
    proxy.setStallGraceMs(100);
    startProxy(upstream.port());
    std::vector<Socket> silent;
    for (int i = 0; i < 512; ++i) {
        silent.push_back(connectTo(port));
        ASSERT_TRUE(silent.back().valid());
    }
    ASSERT_TRUE(waitUntil([&] { return proxy.openConnections() == 512; }));
    // Long enough silent to count as stalled.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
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

TEST_F(ProxyTest, AtTheCapOfBusyConnectionsANewcomerGetsTheLimitReplyAndNoBusyOneIsCut) {
    // Takes each connection's request head and leaves it unanswered, then
    // echoes whatever comes after it, however long a connection stays quiet
    // (setting up 512 of them can take long on a slow build).
    const std::string head = "GET /api/ps HTTP/1.1\r\n\r\n";
    LoopbackServer upstream([&head](int fd) {
        if (recvExactly(fd, head.size()) != head) return;
        char buf[4096];
        for (;;) {
            const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (r <= 0 || !sendAll(fd, buf, static_cast<std::size_t>(r))) return;
        }
    });
    proxy.setFirstByteTimeoutMs(100);
    proxy.setHeadTimeoutMs(100);
    startProxy(upstream.port());
    // Each has sent a whole request, which waits for its answer.
    std::vector<Socket> busy;
    for (int i = 0; i < 512; ++i) {
        busy.push_back(connectTo(port));
        ASSERT_TRUE(sendAll(busy.back().fd(), head));
    }
    ASSERT_TRUE(waitUntil([&] { return proxy.openConnections() == 512; }, 20000));
    // Every one of them is past the time a connection gets before it can
    // stall, yet none is stalled: their requests are whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // A newcomer is told why, in a reply it reads in full before the close,
    // even though its request comes after the reply was sent.
    Socket extra = connectTo(port);
    ASSERT_TRUE(extra.valid());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(sendAll(extra.fd(), std::string("GET /api/tags HTTP/1.1\r\nHost: localhost\r\n\r\n")));
    bool ended = false;
    EXPECT_EQ(recvAll(extra.fd(), &ended),
              "HTTP/1.1 503 Service Unavailable\r\n"
              "Content-Type: application/json\r\n"
              "Content-Length: 102\r\n"
              "Retry-After: 1\r\n"
              "Connection: close\r\n"
              "\r\n"
              "{\"error\": \"The local API proxy is at its connection limit (512 open connections). Try again "
              "shortly.\"}");
    EXPECT_TRUE(ended);
    ASSERT_TRUE(waitUntil([&] { return proxy.requestCount() == 513; }));
    EXPECT_EQ(proxy.openConnections(), 512);

    // Quiet for longer than the first-byte and head time-outs, yet every one is kept.
    vigil::test::spinFor(300);
    EXPECT_EQ(proxy.openConnections(), 512);
    for (Socket& s : {std::ref(busy.front()), std::ref(busy.back())}) {
        ASSERT_TRUE(sendAll(s.fd(), std::string("again")));
        EXPECT_EQ(recvExactly(s.fd(), 5), "again");
    }

    busy.pop_back();
    ASSERT_TRUE(waitUntil([&] { return proxy.openConnections() == 511; }));
    Socket again = connectTo(port);
    ASSERT_TRUE(sendAll(again.fd(), head + "served"));
    EXPECT_EQ(recvExactly(again.fd(), 6), "served");
}

TEST(ProxyDefaults, SilentConnectionsAndUnfinishedHeadsAreGivenTenSeconds) {
    EXPECT_EQ(LocalAPIProxyService::kFirstByteTimeoutMs, 10000);
    EXPECT_EQ(LocalAPIProxyService::kHeadTimeoutMs, 10000);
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

// Reads to the end (within 10 s) and says how the stream ended: "end of
// stream after N bytes", "reset after N bytes", or what else happened.
std::string streamEnd(int fd, std::string* got = nullptr) {
    std::string data;
    char buf[65536];
    std::string how = "nothing within 10 s";
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) break;
        const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
        if (r > 0) {
            data.append(buf, static_cast<std::size_t>(r));
            continue;
        }
        if (r == 0)
            how = "end of stream";
        else if (errno == ECONNRESET)
            how = "reset";
        else
            how = std::string("error ") + std::strerror(errno);
        break;
    }
    const std::string said = how + " after " + std::to_string(data.size()) + " bytes";
    if (got) *got = std::move(data);
    return said;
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
    std::string got;
    // The reset is passed on once the client has taken every byte.
    EXPECT_TRUE(streamEnd(c.fd(), &got).starts_with("reset after "));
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

TEST_F(ProxyTest, UpstreamResetRightAfterItsAnswerPassesTheAnswerThenTheReset) {
    LoopbackServer upstream([](int fd) {
        recvUntil(fd, "\n");
        sendAll(fd, std::string(1000, 'a'));
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    });  // the server closes the socket after the handler: a reset
    startProxy(upstream.port());
    Socket c = connectTo(port);
    ASSERT_TRUE(sendAll(c.fd(), std::string("go\n")));
    std::string got;
    EXPECT_EQ(streamEnd(c.fd(), &got), "reset after 1000 bytes");
    EXPECT_EQ(got, std::string(1000, 'a'));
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

// ----------------------------------------------------------- slow request heads

namespace {

// Lifts this process's soft descriptor limit to at least `wanted` where the
// hard limit allows; false when it cannot be had.
bool enoughDescriptors(rlim_t wanted) {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
    if (lim.rlim_cur >= wanted) return true;
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < wanted) return false;
    lim.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &lim) == 0;
}
// 520 held clients and 10 more, the proxy's two sockets per connection, the
// stand-in server's, and room for the rest of the process.
constexpr rlim_t kDescriptorsForACrowd = 3000;

std::string generateRequest(const std::string& model) {
    const std::string body = R"({"model": ")" + model + R"(", "prompt": "Why is the sky blue?", "stream": false})";
    return "POST /api/generate HTTP/1.1\r\nHost: 127.0.0.1:11430\r\nContent-Type: application/json\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string okAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string lowered(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// A Content-Length that isn't all digits counts as none, as a lenient server
// takes it.
std::size_t contentLength(const std::string& head) {
    const std::string lower = lowered(head);
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    const auto from = lower.find_first_not_of(' ', at + 17);
    const auto to = lower.find("\r\n", at + 2);
    const std::string value = lower.substr(from, to - from);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoul(value);
}

bool endsWithBlankLine(const std::string& head) { return head.ends_with("\r\n\r\n"); }

// A request is chunked where its version is HTTP/1.1 or later: the model
// server's HTTP stack ignores Transfer-Encoding on HTTP/1.0.
bool chunkedBody(const std::string& head) {
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    return !requestLine.ends_with(" HTTP/1.0") &&
           lowered(head).find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos;
}

// Reads a chunked body as the model server's HTTP stack does: a size line
// ended by CR LF (a bare LF is refused) and under 4 KiB, trailing white space
// trimmed, cut at ';', then 1 to 16 hex digits and nothing else (so "3 ;x" is
// refused); the chunk and CR LF, up to the last chunk and its trailer. False
// when it is malformed or the connection ends first.
bool readChunkedBody(int fd) {
    for (;;) {
        std::string line = recvUntil(fd, "\n");
        if (!line.ends_with("\r\n") || line.size() >= 4096) return false;
        while (!line.empty() && std::strchr(" \t\r\n", line.back())) line.pop_back();
        line.resize(std::min(line.size(), line.find(';')));
        if (line.empty() || line.size() > 16 || line.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        const std::size_t size = std::stoull(line, nullptr, 16);
        if (size == 0) break;
        if (recvExactly(fd, size).size() != size || recvExactly(fd, 2) != "\r\n") return false;
    }
    for (;;) {
        const std::string trailer = recvUntil(fd, "\n");
        if (!trailer.ends_with("\n")) return false;
        if (trailer == "\r\n") return true;
    }
}

// The model server's HTTP stack refuses a request it can't read with this
// answer, which has no length and ends with the close.
std::string badRequest(const std::string& why) {
    return "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
           "400 Bad Request" + why;
}

// Serves the HTTP requests of one kept-alive connection until it ends,
// framed as the model server's HTTP stack frames them: any token is a
// method; Transfer-Encoding: chunked decides a body's length over
// Content-Length, except on HTTP/1.0, where the coding is ignored and the
// length is Content-Length, else 0. Each request's body is read whole, then
// `answer` writes the answer (false ends the connection). As that stack
// does, it refuses an HTTP/1.1 request without a Host and a malformed
// chunked body (a 400, then the close), and ends the connection after
// answering a request that says Connection: close.
void serveHttp(int fd, const std::function<bool(int fd, const std::string& head)>& answer) {
    for (;;) {
        const std::string head = recvUntil(fd, "\r\n\r\n");
        if (!endsWithBlankLine(head)) return;
        const std::string lower = lowered(head);
        if (head.substr(0, head.find("\r\n")).ends_with(" HTTP/1.1") && lower.find("\r\nhost:") == std::string::npos) {
            sendAll(fd, badRequest(": missing required Host header"));
            return;
        }
        if (chunkedBody(head)) {
            if (!readChunkedBody(fd)) {
                sendAll(fd, badRequest(""));
                return;
            }
        } else if (const std::size_t length = contentLength(head); length && recvExactly(fd, length).size() != length) {
            return;
        }
        if (!answer(fd, head)) return;
        if (lower.find("\r\nconnection: close\r\n") != std::string::npos) return;
    }
}

// One answer with a Content-Length body: the body, or nullopt when the
// connection ended (or timed out) before it was whole.
std::optional<std::string> readAnswer(int fd) {
    const std::string head = recvUntil(fd, "\r\n\r\n");
    if (!endsWithBlankLine(head) || !head.starts_with("HTTP/1.1 200 OK\r\n")) return std::nullopt;
    const std::size_t length = contentLength(head);
    std::string body = recvExactly(fd, length);
    if (body.size() != length) return std::nullopt;
    return body;
}

// The answer the stand-in model server gives every whole request.
const std::string kSkyAnswer = R"({"model":"llama3:8b","response":"Rayleigh scattering.","done":true})";

// What a client got for a request it sent: "answered" (the stand-in's
// answer to every whole request), "the 503" (the proxy's limit reply), "a
// reset", "a close", "nothing before the time-out", or what else came.
std::string replyTo(int fd) {
    std::string got;
    char buf[4096];
    const char* end = nullptr;
    while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
        if (r > 0) {
            got.append(buf, static_cast<std::size_t>(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r == 0)
            end = "a close";
        else if (errno == ECONNRESET)
            end = "a reset";
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            end = "nothing before the time-out";
        else
            end = "a read error";
        break;
    }
    if (got.starts_with("HTTP/1.1 503 ")) return "the 503";
    if (got.starts_with("HTTP/1.1 200 OK\r\n") && !end) {
        const std::size_t headEnd = got.find("\r\n\r\n") + 4;
        const std::size_t length = contentLength(got.substr(0, headEnd));
        std::string body = got.substr(headEnd);
        if (body.size() < length) body += recvExactly(fd, length - body.size());
        return body == kSkyAnswer ? "answered" : "an answer of " + std::to_string(body.size()) + " bytes";
    }
    if (got.empty()) return end;
    return "\"" + got.substr(0, got.find('\r')) + "\" then " + (end ? end : "the rest");
}

// The proxy has closed this client: its end of stream (or reset) is there.
bool closedByProxy(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

struct CapRow;

class SlowHeadTest : public ProxyTest {
protected:
    void SetUp() override {
        if (!enoughDescriptors(kDescriptorsForACrowd))
            GTEST_SKIP() << "needs " << kDescriptorsForACrowd << " file descriptors (ulimit -n)";
    }
    // 520 clients that each send the first byte of a request head and then
    // wait, as many as the proxy's cap and 8 more.
    std::vector<Socket> holdSlowHeads(const std::string& firstBytes) {
        std::vector<Socket> slow;
        for (int i = 0; i < 520; ++i) {
            slow.push_back(connectTo(port));
            EXPECT_TRUE(slow.back().valid());
            EXPECT_TRUE(sendAll(slow.back().fd(), firstBytes));
        }
        EXPECT_TRUE(waitUntil([&] { return proxy.requestCount() == 520; }, 10000));
        return slow;
    }
    // Fills the cap with each row's crowd and sends its newcomers.
    void pressTheCap(const std::vector<CapRow>& rows);
    // Ten clients that each send a whole request and read its answer; kept
    // open, so that each needs a slot of its own. How many were answered.
    int tenNormalRequests(std::vector<Socket>& clients) {
        int answered = 0;
        for (int i = 0; i < 10; ++i) {
            clients.push_back(connectTo(port));
            if (!sendAll(clients.back().fd(), generateRequest("llama3:8b"))) continue;
            answered += readAnswer(clients.back().fd()) == kSkyAnswer;
        }
        return answered;
    }
};

}  // namespace

namespace {

// How a crowd of clients holds the proxy's slots.
enum class Hold {
    Silent,             // connects and sends nothing
    OneByte,            // sends the first byte of a head and waits
    TrickledFirstHead,  // sends its head a byte at a time
    TrickledLaterHead,  // is answered, then sends its next head a byte at a time
    TrickledBody,       // sends a whole head, then its 1 MB body a byte at a time
    NeverReading,       // asks for a large answer and never reads it
    AtRest,             // is answered, then stays open and quiet
    // Requests the proxy cannot follow as HTTP, answered by a lenient server
    // that keeps the connection open; then quiet.
    Connect,            // CONNECT
    FoldedHeader,       // a header line folded onto the next
    UnknownCoding,      // Transfer-Encoding: gzip
    InvalidLength,      // a Content-Length that is no number
    // Content-Length: 0 and Transfer-Encoding: chunked, and no body: the
    // server lets the coding decide and waits for chunks that never come.
    BothLengths,
    // Answers the proxy cannot follow, taken whole; then quiet, or the first
    // 8 bytes of the next head.
    FoldedAnswer,
    FoldedAnswerHalfHead,
    TwoLengthsAnswer,
    TwoAnswers,
    // HTTP/1.0 requests with Transfer-Encoding: chunked, which the server
    // frames by their Content-Length (else as bodiless), sent in one write:
    // a body that is a second request, answered twice; a length the body
    // never reaches, never answered.
    Http10ChunkedBodyIsARequest,
    Http10LengthAndChunked,
    // Requests the model server answers and then closes on: refused (no
    // Host; a chunk-size line it can't read, a request behind it) with a 400
    // that ends with the close, or answered with Connection: close and a
    // second request behind it. The client reads what comes, then keeps its
    // socket open.
    NoHost,
    CloseThenGet,
    ChunkExtensionAfterASpace,
    // CONNECT, answered 404 (kept open), then a byte of a next request every
    // 0.9 s: never silent for the window, yet under the floor.
    ConnectTrickle,
};

// The first bytes each kind of crowd client sends.
std::string crowdRequest(Hold hold) {
    switch (hold) {
    case Hold::Connect: return "CONNECT example:443 HTTP/1.1\r\nHost: example:443\r\n\r\n";
    case Hold::FoldedHeader: return "GET /api/tags HTTP/1.1\r\nHost: localhost\r\nX-Note: first\r\n second\r\n\r\n";
    case Hold::UnknownCoding: return "GET /api/tags HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip\r\n\r\n";
    case Hold::InvalidLength: return "POST /api/generate HTTP/1.1\r\nHost: localhost\r\nContent-Length: 12abc\r\n\r\n";
    case Hold::BothLengths:
        return "POST /api/generate HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n";
    case Hold::FoldedAnswer:
    case Hold::FoldedAnswerHalfHead: return "GET /folded HTTP/1.1\r\nHost: localhost\r\n\r\n";
    case Hold::TwoLengthsAnswer: return "GET /two-lengths HTTP/1.1\r\nHost: localhost\r\n\r\n";
    case Hold::TwoAnswers: return "GET /twice HTTP/1.1\r\nHost: localhost\r\n\r\n";
    case Hold::Http10ChunkedBodyIsARequest:
        return "POST /api/generate HTTP/1.0\r\nHost: y\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
               "0 /api/tags HTTP/1.1\r\nHost: y\r\n\r\n";
    case Hold::Http10LengthAndChunked:
        return "POST /api/generate HTTP/1.0\r\nHost: y\r\nConnection: keep-alive\r\nContent-Length: 100000\r\n"
               "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
    case Hold::NoHost: return "GET /x HTTP/1.1\r\n\r\n";
    case Hold::CloseThenGet:
        return "GET /api/tags HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\nGET /api/tags HTTP/1.1\r\nHost: x\r\n\r\n";
    case Hold::ChunkExtensionAfterASpace:
        return "POST /api/generate HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3 ;x\r\nabc\r\n0\r\n\r\n"
               "GET /api/tags HTTP/1.1\r\nHost: x\r\n\r\n";
    case Hold::ConnectTrickle: return "CONNECT x:1 HTTP/1.1\r\nHost: x:1\r\n\r\n";
    default: return generateRequest("crowd");
    }
}

// A large answer: more than the sockets between a client that never reads
// and the relay hold for it.
constexpr std::size_t kLargeAnswer = 2 * 1024 * 1024;

// The model server's answer to a CONNECT: it has no handler for it.
const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
    "Content-Length: 19\r\n\r\n404 page not found\n";

// Answers the proxy cannot follow, as the stand-in server sends them.
const std::string kFoldedAnswer = "HTTP/1.1 200 OK\r\nX-A: a\r\n b\r\nContent-Length: " +
                                  std::to_string(kSkyAnswer.size()) + "\r\n\r\n" + kSkyAnswer;
const std::string kTwoLengthsAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello";

// One client of the crowd.
struct Holder {
    Socket socket;
    std::size_t sent = 0;  // bytes of its trickle sent so far
};

// `size` clients holding slots the way `hold` says, on a thread of their own,
// for as long as it lives. A client the proxy closes is replaced at once by
// a new one that does the same (except the never-reading and resting ones:
// the newcomers are to take their slots), so the pressure on the cap never
// lets up. Trickles send a byte every 200 ms (after a CONNECT: every 0.9 s).
class Crowd {
public:
    Crowd(std::uint16_t port, Hold hold, int size) : m_port(port), m_hold(hold), m_size(size) {
        m_thread = std::thread([this] { run(); });
    }
    ~Crowd() {
        m_stop = true;
        m_thread.join();
    }
    // Every client of the crowd has been set up once.
    bool assembled() const { return m_assembled.load(); }

private:
    static std::string trickledBodyHead() {
        return "POST /api/generate HTTP/1.1\r\nHost: 127.0.0.1:11430\r\nContent-Type: application/json\r\n"
               "Content-Length: 1000000\r\n\r\n";
    }
    // Sets a client up; false when the proxy would not have it.
    bool start(Holder& h) {
        h.sent = 0;
        h.socket = connectTo(m_port);
        if (!h.socket.valid()) return false;
        switch (m_hold) {
        case Hold::NeverReading: return sendAll(h.socket.fd(), std::string("GET /large HTTP/1.1\r\nHost: localhost\r\n\r\n"));
        case Hold::OneByte: return sendAll(h.socket.fd(), std::string("P"));
        case Hold::TrickledBody: return sendAll(h.socket.fd(), trickledBodyHead());
        case Hold::TrickledLaterHead:
        case Hold::AtRest:
        case Hold::Connect:
        case Hold::FoldedHeader:
        case Hold::UnknownCoding:
        case Hold::InvalidLength:
            return sendAll(h.socket.fd(), crowdRequest(m_hold)) && readAnswer(h.socket.fd()) == kSkyAnswer;
        case Hold::BothLengths:
        case Hold::Http10LengthAndChunked: return sendAll(h.socket.fd(), crowdRequest(m_hold));
        case Hold::FoldedAnswer:
            return sendAll(h.socket.fd(), crowdRequest(m_hold)) &&
                   recvExactly(h.socket.fd(), kFoldedAnswer.size()) == kFoldedAnswer;
        case Hold::FoldedAnswerHalfHead:
            return sendAll(h.socket.fd(), crowdRequest(m_hold)) &&
                   recvExactly(h.socket.fd(), kFoldedAnswer.size()) == kFoldedAnswer &&
                   sendAll(h.socket.fd(), std::string("GET /api"));
        case Hold::TwoLengthsAnswer:
            return sendAll(h.socket.fd(), crowdRequest(m_hold)) &&
                   recvExactly(h.socket.fd(), kTwoLengthsAnswer.size()) == kTwoLengthsAnswer;
        case Hold::TwoAnswers:
        case Hold::Http10ChunkedBodyIsARequest:
            return sendAll(h.socket.fd(), crowdRequest(m_hold)) && readAnswer(h.socket.fd()) == kSkyAnswer &&
                   readAnswer(h.socket.fd()) == kSkyAnswer;
        case Hold::NoHost:
        case Hold::ChunkExtensionAfterASpace:
            // The 400 ends where the server's end is passed on.
            return sendAll(h.socket.fd(), crowdRequest(m_hold)) &&
                   recvAll(h.socket.fd()).starts_with("HTTP/1.1 400 Bad Request\r\n");
        case Hold::CloseThenGet:
            return sendAll(h.socket.fd(), crowdRequest(m_hold)) && readAnswer(h.socket.fd()) == kSkyAnswer;
        case Hold::ConnectTrickle:
            return sendAll(h.socket.fd(), crowdRequest(m_hold)) &&
                   recvExactly(h.socket.fd(), kNotFound.size()) == kNotFound;
        default: return true;
        }
    }
    // Clients that were answered (or never read) stay as they are: the
    // newcomers are to take their slots.
    bool replaceable() const {
        switch (m_hold) {
        case Hold::NeverReading:
        case Hold::AtRest:
        case Hold::Connect:
        case Hold::FoldedHeader:
        case Hold::UnknownCoding:
        case Hold::InvalidLength:
        case Hold::FoldedAnswer:
        case Hold::FoldedAnswerHalfHead:
        case Hold::TwoLengthsAnswer:
        case Hold::TwoAnswers:
        case Hold::Http10ChunkedBodyIsARequest:
        case Hold::Http10LengthAndChunked:
        case Hold::NoHost:
        case Hold::CloseThenGet:
        case Hold::ChunkExtensionAfterASpace: return false;
        default: return true;
        }
    }
    bool trickles() const {
        return m_hold == Hold::TrickledFirstHead || m_hold == Hold::TrickledLaterHead || m_hold == Hold::TrickledBody ||
               m_hold == Hold::ConnectTrickle;
    }
    std::chrono::milliseconds tricklePeriod() const {
        return std::chrono::milliseconds(m_hold == Hold::ConnectTrickle ? 900 : 200);
    }
    void run() {
        std::vector<Holder> crowd(static_cast<std::size_t>(m_size));
        for (Holder& h : crowd) {
            if (m_stop) return;
            start(h);
        }
        m_assembled = true;
        const std::string head = generateRequest("slow");
        auto lastTrickle = std::chrono::steady_clock::now();
        while (!m_stop) {
            const bool due = std::chrono::steady_clock::now() - lastTrickle >= tricklePeriod();
            if (due) lastTrickle = std::chrono::steady_clock::now();
            for (Holder& h : crowd) {
                if (m_stop) return;
                if (!replaceable()) continue;
                bool closed = !h.socket.valid() || closedByProxy(h.socket.fd());
                if (!closed && due && trickles()) {
                    const char byte = m_hold == Hold::TrickledBody ? 'x' : head[h.sent % (head.size() - 4)];
                    closed = !sendAll(h.socket.fd(), &byte, 1);
                    ++h.sent;
                }
                if (closed) {
                    start(h);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::uint16_t m_port;
    Hold m_hold;
    int m_size;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_assembled{false};
    std::thread m_thread;
};

// One way of holding the proxy's slots, and how many newcomers press on them.
struct CapRow {
    const char* name;
    Hold hold;
    int newcomers;
    // The stand-in closes each crowd connection once it has answered: the
    // proxy ends them within its linger (here 5 s), and at the cap they give
    // their slots up first meanwhile.
    bool serverCloses = false;
    // ... and it closes with request bytes still unread, so its close is a
    // reset: the proxy resets each client as soon as it has taken the
    // answer, with no linger.
    bool serverResets = false;
};

}  // namespace

// At the cap a slot goes to the connection that makes progress. For every
// way of holding slots: a crowd of 8 more clients than the cap fills it (and
// keeps pressing), then a burst of newcomers connects at once and sends its
// requests 0.3 s later; every newcomer is answered. Beside the crowd, an
// answer that starts after the limits, a chunked stream that pauses for
// longer than them, and an HTTP/1.0 answer with no length that pauses as
// long and ends with the close were under way all along, and arrive whole.
// Scaled down to keep the run short and light: a cap of 128, 3 s for heads and the
// first byte, a stall window of 1 s and answers untaken for 1 s; a
// connection still gets 1 s before it can stall.
void SlowHeadTest::pressTheCap(const std::vector<CapRow>& rows) {
    const std::string chunk1 = R"({"response":"The","done":false})" "\n";
    const std::string chunk2 = R"({"response":" end","done":true})" "\n";
    const std::string chunked1 = "20\r\n" + chunk1 + "\r\n";
    const std::string chunked2 = "20\r\n" + chunk2 + "\r\n0\r\n\r\n";
    ASSERT_EQ(chunk1.size(), 0x20u);
    ASSERT_EQ(chunk2.size(), 0x20u);
    std::string late(1 << 20, '\0');
    for (std::size_t i = 0; i < late.size(); ++i) late[i] = static_cast<char>('a' + i % 26);
    const std::string large(kLargeAnswer, 'L');

    for (const CapRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::mutex gateMutex;
        std::condition_variable gateCv;
        bool released = false;
        auto awaitRelease = [&] {
            std::unique_lock<std::mutex> lock(gateMutex);
            gateCv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        };
        LoopbackServer upstream([&](int fd) {
            serveHttp(fd, [&](int f, const std::string& head) {
                if (head.starts_with("GET /late ")) {
                    awaitRelease();
                    return sendAll(f, okAnswer(late));
                }
                if (head.starts_with("POST /stream ")) {
                    sendAll(f, "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                   chunked1);
                    awaitRelease();
                    return sendAll(f, chunked2);
                }
                if (head.starts_with("GET /large ")) return sendAll(f, okAnswer(large));
                if (head.starts_with("GET /folded ")) return sendAll(f, kFoldedAnswer);
                if (head.starts_with("GET /two-lengths ")) return sendAll(f, kTwoLengthsAnswer);
                if (head.starts_with("GET /twice ")) return sendAll(f, okAnswer(kSkyAnswer) + okAnswer(kSkyAnswer));
                if (head.starts_with("CONNECT x:1 ")) return sendAll(f, kNotFound);
                if (head.starts_with("GET /lines HTTP/1.0")) {
                    // No length and no chunks: the answer ends with the close.
                    sendAll(f, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nline 1\n");
                    awaitRelease();
                    sendAll(f, "line 2\n");
                    return false;
                }
                return sendAll(f, okAnswer(kSkyAnswer));
            });
        });
        TestProxy rowProxy;
        rowProxy.setUpstream(QStringLiteral("127.0.0.1"), upstream.port());
        rowProxy.setMaxConnections(128);
        rowProxy.setHeadTimeoutMs(3000);
        rowProxy.setFirstByteTimeoutMs(3000);
        rowProxy.setStallWindowMs(1000);
        rowProxy.setUntakenLimitMs(1000);
        rowProxy.setLingerMs(5000);
        rowProxy.startProxy(0);
        ASSERT_TRUE(waitUntil([&] { return rowProxy.isRunning(); }));
        const std::uint16_t rowPort = rowProxy.listeningPort();

        QElapsedTimer sinceLate;
        sinceLate.start();
        Socket lateClient = connectTo(rowPort);
        ASSERT_TRUE(sendAll(lateClient.fd(), std::string("GET /late HTTP/1.1\r\nHost: localhost\r\n\r\n")));
        Socket streaming = connectTo(rowPort);
        ASSERT_TRUE(
            sendAll(streaming.fd(), std::string("POST /stream HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}")));
        ASSERT_TRUE(recvUntil(streaming.fd(), chunked1).ends_with(chunked1));
        Socket lines = connectTo(rowPort);
        ASSERT_TRUE(sendAll(lines.fd(), std::string("GET /lines HTTP/1.0\r\nHost: localhost\r\n\r\n")));
        ASSERT_TRUE(recvUntil(lines.fd(), "line 1\n").ends_with("\r\n\r\nline 1\n"));

        {
            Crowd crowd(rowPort, row.hold, 136);
            if (row.serverResets) {
                // Every crowd connection is let go once its client has the
                // answer, long before the linger would end.
                ASSERT_TRUE(waitUntil([&] { return crowd.assembled(); }, 20000));
                EXPECT_TRUE(waitUntil([&] { return rowProxy.openConnections() == 3; }, 1500))
                    << rowProxy.openConnections() << " open";
            } else if (row.serverCloses) {
                // Every slot is held by a connection the server has ended.
                ASSERT_TRUE(waitUntil([&] { return crowd.assembled(); }, 20000));
                EXPECT_EQ(rowProxy.openConnections(), 128);
            } else {
                ASSERT_TRUE(waitUntil([&] { return crowd.assembled() && rowProxy.openConnections() == 128; }, 20000));
                // The crowd's requests have come in too slowly for long enough
                // to count as stalled, answers have waited untaken.
                std::this_thread::sleep_for(std::chrono::milliseconds(2000));
                EXPECT_EQ(rowProxy.openConnections(), 128);
            }

            std::vector<Socket> newcomers;
            for (int i = 0; i < row.newcomers; ++i) newcomers.push_back(connectTo(rowPort));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Every request goes at once, then the answers are read: a
            // newcomer is not left silent while the ones before it are
            // answered, however slow a loaded machine makes each answer.
            std::vector<std::string> sent(newcomers.size());
            for (std::size_t i = 0; i < newcomers.size(); ++i) {
                const Socket& s = newcomers[i];
                if (!s.valid())
                    sent[i] = "no connection";
                else if (!sendAll(s.fd(), generateRequest("llama3:8b")))
                    sent[i] = "a failed send";
            }
            int answered = 0;
            std::string replies;
            for (std::size_t i = 0; i < newcomers.size(); ++i) {
                const std::string reply = sent[i].empty() ? replyTo(newcomers[i].fd()) : sent[i];
                answered += reply == "answered";
                replies += (replies.empty() ? "" : ", ") + reply;
            }
            EXPECT_EQ(answered, row.newcomers) << "the newcomers got: " << replies;
            if (row.serverCloses) {
                // Within the linger every crowd connection has been let go;
                // the newcomers and the three long exchanges are left.
                const std::size_t left = 3 + newcomers.size();
                EXPECT_TRUE(waitUntil([&] { return rowProxy.openConnections() == left; }, 8000))
                    << rowProxy.openConnections() << " open, " << left << " expected";
            }
        }
        // All three are held past the limits, and still served.
        while (sinceLate.elapsed() < 3500) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            std::lock_guard<std::mutex> lock(gateMutex);
            released = true;
        }
        gateCv.notify_all();
        const auto lateAnswer = readAnswer(lateClient.fd());
        ASSERT_TRUE(lateAnswer.has_value());
        EXPECT_TRUE(*lateAnswer == late);
        EXPECT_EQ(recvUntil(streaming.fd(), "0\r\n\r\n"), chunked2);
        bool ended = false;
        EXPECT_EQ(recvAll(lines.fd(), &ended), "line 2\n");
        EXPECT_TRUE(ended);
    }
}

// Every way of holding slots in the table above (the proxy follows the
// exchange, or can't follow the requests).
TEST_F(SlowHeadTest, AtTheCapASlotGoesToAConnectionThatMakesProgress) {
    pressTheCap({
        {"silent", Hold::Silent, 10},
        {"one byte", Hold::OneByte, 10},
        {"trickled first head", Hold::TrickledFirstHead, 10},
        {"trickled later head", Hold::TrickledLaterHead, 10},
        {"trickled body", Hold::TrickledBody, 10},
        {"never reading", Hold::NeverReading, 10},
        {"at rest", Hold::AtRest, 20},
        {"CONNECT", Hold::Connect, 10},
        {"folded header line", Hold::FoldedHeader, 10},
        {"unknown transfer coding", Hold::UnknownCoding, 10},
        {"invalid Content-Length", Hold::InvalidLength, 10},
        {"both length headers", Hold::BothLengths, 10},
    });
}

// The same for connections whose exchange the proxy can't follow: answers
// it can't read (judged once nothing passed either way for the stall window,
// a later head timed again), and HTTP/1.0 requests with a chunked coding,
// which the model server frames by their length (not followed, so judged the
// same way).
TEST_F(SlowHeadTest, AtTheCapNewcomersTakeTheSlotsOfConnectionsWhoseExchangeCantBeFollowed) {
    pressTheCap({
        {"an answer with a folded header line", Hold::FoldedAnswer, 10},
        {"an answer with a folded header line, then half a head", Hold::FoldedAnswerHalfHead, 10},
        {"an answer with two lengths", Hold::TwoLengthsAnswer, 10},
        {"two answers to one request", Hold::TwoAnswers, 10},
        {"HTTP/1.0, chunked, a body that is a second request", Hold::Http10ChunkedBodyIsARequest, 10},
        {"HTTP/1.0, a length of 100000 and chunked", Hold::Http10LengthAndChunked, 10},
        {"CONNECT answered, then a byte every 0.9 s", Hold::ConnectTrickle, 10},
    });
}

// Connections the model server has ended: it refused their request with a
// 400 that ends with the close, or answered a request that said
// Connection: close with a second request behind it. Their clients keep
// their sockets open; at a pressed cap the newcomers take those slots, and
// the proxy lets every one of them go within its linger.
TEST_F(SlowHeadTest, AtTheCapNewcomersTakeTheSlotsOfConnectionsTheServerHasEnded) {
    pressTheCap({
        {"no Host: a 400, then the close", Hold::NoHost, 10, true},
        {"Connection: close and a second request (left unread: a reset)", Hold::CloseThenGet, 10, true, true},
        {"a chunk-size line \"3 ;x\": a 400, then the close (the body unread: a reset)",
         Hold::ChunkExtensionAfterASpace, 10, true, true},
    });
}

// A client that sends its next request before the answer to the one before
// (HTTP/1.1 pipelining): a whole request answered after the head limit, and
// half of the next head in the same write. The answer arrives whole, and the
// next head, finished after it, is answered too: its time runs only from the
// answer. Once with nothing else going on and a head limit of 1 s; once at
// a cap of 16 filled by a crowd of one-byte heads that stall and reconnect
// as they are closed, with a newcomer every 100 ms from 1.2 s on (each kept
// open once answered) and a head limit of 3 s, so that only the slot rule
// could take the client's slot. Scaled: a stall window of 1 s.
TEST_F(SlowHeadTest, APipelinedRequestWhoseNextHeadHasBegunGetsItsAnswerAfterTheHeadLimit) {
    const std::string slow = okAnswer(R"({"model":"llama3:70b","response":"It took a while.","done":true})");
    LoopbackServer upstream([&](int fd) {
        serveHttp(fd, [&](int f, const std::string& head) {
            if (head.starts_with("GET /slow ")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                return sendAll(f, slow);
            }
            return sendAll(f, okAnswer(kSkyAnswer));
        });
    });
    for (const bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "at a pressed cap" : "alone");
        TestProxy rowProxy;
        rowProxy.setUpstream(QStringLiteral("127.0.0.1"), upstream.port());
        rowProxy.setMaxConnections(16);
        rowProxy.setHeadTimeoutMs(pressed ? 3000 : 1000);
        rowProxy.setFirstByteTimeoutMs(pressed ? 3000 : 1000);
        rowProxy.setStallWindowMs(1000);
        rowProxy.setUntakenLimitMs(1000);
        rowProxy.startProxy(0);
        ASSERT_TRUE(waitUntil([&] { return rowProxy.isRunning(); }));
        const std::uint16_t rowPort = rowProxy.listeningPort();

        Socket client = connectTo(rowPort);
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(sendAll(client.fd(), std::string("GET /slow HTTP/1.1\r\nHost: localhost\r\n\r\nGET /api/ta")));
        std::optional<Crowd> crowd;
        std::atomic<bool> answered{false};
        std::atomic<int> newcomersTried{0};
        std::atomic<int> newcomersAnswered{0};
        std::thread newcomers;
        if (pressed) {
            crowd.emplace(rowPort, Hold::OneByte, 24);
            ASSERT_TRUE(waitUntil([&] { return crowd->assembled() && rowProxy.openConnections() == 16; }, 10000));
            newcomers = std::thread([&] {
                std::vector<Socket> kept;
                while (t.elapsed() < 1200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                while (!answered) {
                    ++newcomersTried;
                    Socket s = connectTo(rowPort);
                    if (s.valid() && sendAll(s.fd(), generateRequest("llama3:8b")) && readAnswer(s.fd()) == kSkyAnswer) {
                        ++newcomersAnswered;
                        kept.push_back(std::move(s));
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        }
        const std::string got = recvExactly(client.fd(), slow.size());
        answered = true;
        if (newcomers.joinable()) newcomers.join();
        EXPECT_GE(t.elapsed(), 2400);
        EXPECT_TRUE(got == slow) << "got " << got.size() << " of " << slow.size() << " bytes after " << t.elapsed()
                                 << " ms";
        if (pressed) {
            // Newcomers kept pressing on the full cap, and took slots there.
            EXPECT_GE(newcomersTried.load(), 5);
            EXPECT_GE(newcomersAnswered.load(), 1);
        }
        ASSERT_TRUE(sendAll(client.fd(), std::string("gs HTTP/1.1\r\nHost: localhost\r\n\r\n")));
        EXPECT_EQ(readAnswer(client.fd()), kSkyAnswer);
    }
}

namespace {

struct Trickled {
    bool closed = false;  // the proxy closed the connection
    qint64 ms = 0;        // after this long
    std::size_t sent = 0; // bytes sent by then
};

// Sends a request head a byte every 200 ms (never its blank line) until the
// proxy closes the connection, for 5 s at the most.
Trickled trickleHeadUntilClosed(int fd) {
    const std::string head = generateRequest("slow");
    QElapsedTimer t;
    t.start();
    Trickled out;
    while (!out.closed && t.elapsed() < 5000) {
        if (out.sent < head.size() - 4 && static_cast<qint64>(out.sent) * 200 <= t.elapsed()) {
            out.closed = !sendAll(fd, head.substr(out.sent, 1));
            ++out.sent;
        }
        out.closed = out.closed || closedByProxy(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    out.ms = t.elapsed();
    return out;
}

}  // namespace

TEST_F(SlowHeadTest, AHeadStillUnfinishedAtTheLimitIsClosedWhileAWaitingRequestIsKept) {
    // The answer comes 2.5 s after the request: longer than the head limit.
    LoopbackServer upstream([](int fd) {
        serveHttp(fd, [](int f, const std::string&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            return sendAll(f, okAnswer(kSkyAnswer));
        });
    });
    proxy.setHeadTimeoutMs(1000);
    startProxy(upstream.port());
    Socket waiting = connectTo(port);
    ASSERT_TRUE(sendAll(waiting.fd(), generateRequest("llama3:8b")));
    // A head sent a byte every 200 ms: bytes keep coming, the head never ends.
    Socket slow = connectTo(port);
    const Trickled trickled = trickleHeadUntilClosed(slow.fd());
    EXPECT_TRUE(trickled.closed);
    EXPECT_GE(trickled.ms, 900);
    EXPECT_GE(trickled.sent, 4u);
    // The request that was whole is answered in full after the limit.
    EXPECT_EQ(readAnswer(waiting.fd()), kSkyAnswer);
}

TEST_F(SlowHeadTest, ALaterHeadIsTimedFromItsFirstByteWhileAQuietKeptAliveConnectionStays) {
    LoopbackServer upstream([](int fd) { serveHttp(fd, [](int f, const std::string&) { return sendAll(f, okAnswer(kSkyAnswer)); }); });
    proxy.setHeadTimeoutMs(1000);
    startProxy(upstream.port());
    Socket quiet = connectTo(port);
    ASSERT_TRUE(sendAll(quiet.fd(), generateRequest("llama3:8b")));
    ASSERT_EQ(readAnswer(quiet.fd()), kSkyAnswer);
    Socket slow = connectTo(port);
    ASSERT_TRUE(sendAll(slow.fd(), generateRequest("llama3:8b")));
    ASSERT_EQ(readAnswer(slow.fd()), kSkyAnswer);
    // Both at rest for longer than the limit: a connection at rest has none.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_FALSE(closedByProxy(quiet.fd()));
    ASSERT_FALSE(closedByProxy(slow.fd()));
    // The next head comes a byte every 200 ms and never ends: it is closed
    // about one limit after its first byte.
    const Trickled trickled = trickleHeadUntilClosed(slow.fd());
    EXPECT_TRUE(trickled.closed);
    EXPECT_GE(trickled.ms, 900);
    EXPECT_LT(trickled.ms, 3000);
    // The quiet one is still served.
    ASSERT_TRUE(sendAll(quiet.fd(), generateRequest("llama3:8b")));
    EXPECT_EQ(readAnswer(quiet.fd()), kSkyAnswer);
}

TEST_F(SlowHeadTest, AnAnswerThatStartsLateArrivesWholeWhileSlowHeadsAreHeld) {
    // Scaled down from a model that takes half a minute to answer in front
    // of a 10-s head limit: an answer 4 s late in front of a 1-s limit, with
    // 520 slow heads held (and opened again as they are closed) all along.
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    const std::string body = R"({"response":")" + big + R"("})";
    LoopbackServer upstream([&](int fd) {
        serveHttp(fd, [&](int f, const std::string&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            return sendAll(f, okAnswer(body));
        });
    });
    proxy.setHeadTimeoutMs(1000);
    proxy.setFirstByteTimeoutMs(1000);
    proxy.setStallGraceMs(100);
    startProxy(upstream.port());
    Socket waiting = connectTo(port);
    ASSERT_TRUE(sendAll(waiting.fd(), generateRequest("llama3:70b")));

    std::atomic<bool> stop{false};
    std::atomic<int> closedAtTheLimit{0};  // after being held for most of the limit
    std::thread crowd([&] {
        using Clock = std::chrono::steady_clock;
        std::vector<std::pair<Socket, Clock::time_point>> slow;
        for (int i = 0; i < 520; ++i) {
            slow.emplace_back(connectTo(port), Clock::now());
            sendAll(slow.back().first.fd(), std::string("P"));
        }
        while (!stop) {
            for (auto& [s, since] : slow) {
                if (!closedByProxy(s.fd())) continue;
                if (Clock::now() - since >= std::chrono::milliseconds(800)) ++closedAtTheLimit;
                s = connectTo(port);
                since = Clock::now();
                sendAll(s.fd(), std::string("P"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    QElapsedTimer t;
    t.start();
    const auto got = readAnswer(waiting.fd());
    const qint64 took = t.elapsed();
    stop = true;
    crowd.join();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(*got == body);
    EXPECT_GE(took, 3000);
    // Meanwhile the slow heads were closed at the limit, over and over.
    EXPECT_GE(closedAtTheLimit.load(), 520);
}

TEST_F(ProxyTest, AtTheCapTheLongestIdleAnsweredConnectionGivesItsSlotUpNeverAWaitingOrStreamingOne) {
    // /wait answers once released; /stream sends one chunk of a streamed
    // answer, the rest once released; anything else is answered at once.
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool released = false;
    auto awaitRelease = [&] {
        std::unique_lock<std::mutex> lock(gateMutex);
        gateCv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    };
    const std::string chunk1 = R"({"response":"The","done":false})" "\n";
    const std::string chunk2 = R"({"response":" end","done":true})" "\n";
    auto hex = [](std::size_t n) {
        char b[16];
        std::snprintf(b, sizeof(b), "%zx", n);
        return std::string(b);
    };
    LoopbackServer upstream([&](int fd) {
        serveHttp(fd, [&](int f, const std::string& head) {
            if (head.starts_with("GET /wait ")) {
                awaitRelease();
                return sendAll(f, okAnswer(kSkyAnswer));
            }
            if (head.starts_with("POST /stream ")) {
                sendAll(f, "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n\r\n" +
                               hex(chunk1.size()) + "\r\n" + chunk1 + "\r\n");
                awaitRelease();
                return sendAll(f, hex(chunk2.size()) + "\r\n" + chunk2 + "\r\n0\r\n\r\n");
            }
            return sendAll(f, okAnswer(kSkyAnswer));
        });
    });
    proxy.setMaxConnections(8);
    proxy.setStallGraceMs(100);  // at rest once quiet for 100 ms
    startProxy(upstream.port());
    Socket waiting = connectTo(port);
    ASSERT_TRUE(sendAll(waiting.fd(), std::string("GET /wait HTTP/1.1\r\nHost: localhost\r\n\r\n")));
    Socket streaming = connectTo(port);
    ASSERT_TRUE(sendAll(streaming.fd(), std::string("POST /stream HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}")));
    const std::string streamHead = recvUntil(streaming.fd(), chunk1 + "\r\n");
    ASSERT_TRUE(streamHead.ends_with(chunk1 + "\r\n"));
    // Six more, answered and then quiet, in this order.
    std::vector<Socket> idle;
    for (int i = 0; i < 6; ++i) {
        idle.push_back(connectTo(port));
        ASSERT_TRUE(sendAll(idle.back().fd(), generateRequest("idle")));
        ASSERT_EQ(readAnswer(idle.back().fd()), kSkyAnswer);
    }
    ASSERT_EQ(proxy.openConnections(), 8);
    // Each newcomer is served in the slot of the connection idle longest.
    std::vector<Socket> newcomers;
    for (int i = 0; i < 7; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        newcomers.push_back(connectTo(port));
        ASSERT_TRUE(sendAll(newcomers.back().fd(), generateRequest("new")));
        ASSERT_EQ(readAnswer(newcomers.back().fd()), kSkyAnswer) << "newcomer " << i;
        Socket& given = i < 6 ? idle[static_cast<std::size_t>(i)] : newcomers.front();
        bool ended = false;
        EXPECT_EQ(recvAll(given.fd(), &ended), "") << "newcomer " << i;
        EXPECT_TRUE(ended) << "newcomer " << i;
        EXPECT_EQ(proxy.openConnections(), 8);
    }
    // The waiting request and the stream were never cut.
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        released = true;
    }
    gateCv.notify_all();
    EXPECT_EQ(readAnswer(waiting.fd()), kSkyAnswer);
    EXPECT_EQ(recvUntil(streaming.fd(), "0\r\n\r\n"), hex(chunk2.size()) + "\r\n" + chunk2 + "\r\n0\r\n\r\n");
}

// A client's kept-alive connection between two calls is not at rest: idle
// newcomers pressing on a full cap are refused rather than given its slot,
// and every one of its calls is answered on the one connection.
TEST_F(ProxyTest, AClientReusingItsConnectionKeepsItsSlotWhileIdleNewcomersPress) {
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool released = false;
    LoopbackServer upstream([&](int fd) {
        serveHttp(fd, [&](int f, const std::string& head) {
            if (head.starts_with("GET /wait ")) {
                std::unique_lock<std::mutex> lock(gateMutex);
                gateCv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
            }
            return sendAll(f, okAnswer(kSkyAnswer));
        });
    });
    proxy.setMaxConnections(4);
    startProxy(upstream.port());
    std::vector<Socket> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(connectTo(port));
        ASSERT_TRUE(sendAll(waiting.back().fd(), std::string("GET /wait HTTP/1.1\r\nHost: localhost\r\n\r\n")));
    }
    Socket client = connectTo(port);
    ASSERT_TRUE(sendAll(client.fd(), generateRequest("llama3:8b")));
    ASSERT_EQ(readAnswer(client.fd()), kSkyAnswer);

    // A new idle connection every 20 ms, kept open, while the client calls
    // again and again with a few milliseconds between its calls.
    std::atomic<bool> stop{false};
    std::thread idlers([&] {
        std::vector<Socket> idle;
        while (!stop) {
            idle.push_back(connectTo(port));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    QElapsedTimer t;
    t.start();
    int calls = 0;
    int answered = 0;
    while (t.elapsed() < 2500) {
        ++calls;
        if (sendAll(client.fd(), generateRequest("llama3:8b")) && readAnswer(client.fd()) == kSkyAnswer) ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    idlers.join();
    EXPECT_GT(calls, 10);
    EXPECT_EQ(answered, calls);
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        released = true;
    }
    gateCv.notify_all();
    for (Socket& w : waiting) EXPECT_EQ(readAnswer(w.fd()), kSkyAnswer);
}

namespace {

// Socket diagnostics whose every lookup fails with ENOENT, as on a kernel
// without their TCP handler; `asked` counts the sends.
vigil::TcpPeerReads::Diagnostics failingEveryLookup(std::atomic<int>& asked) {
    return vigil::TcpPeerReads::overNetlink([&asked](std::string_view requests) {
        ++asked;
        std::vector<std::string> replies;
        for (std::size_t at = 0; at + sizeof(nlmsghdr) <= requests.size();) {
            struct {
                nlmsghdr header;
                nlmsgerr error;
            } reply{};
            std::memcpy(&reply.error.msg, requests.data() + at, sizeof(nlmsghdr));
            if (reply.error.msg.nlmsg_len < sizeof(nlmsghdr)) break;
            at += NLMSG_ALIGN(reply.error.msg.nlmsg_len);
            reply.header.nlmsg_len = sizeof(reply);
            reply.header.nlmsg_type = NLMSG_ERROR;
            reply.header.nlmsg_seq = reply.error.msg.nlmsg_seq;
            reply.error.error = -ENOENT;
            replies.emplace_back(reinterpret_cast<const char*>(&reply), sizeof(reply));
        }
        return replies;
    });
}

}  // namespace

// At the cap, clients that read a large answer slowly but steadily (1, 4 and
// 16 KiB/s, above the floor of 1 KiB per stall window) keep their slots and
// get the answer whole, however long the kernel's buffers leave the proxy
// with nothing to write to them; a client that stops reading gives its slot
// up after the window. Newcomers keep pressing on the cap and stay open once
// answered, so every one of them needs a slot of someone else's. Once with
// the kernel's socket diagnostics, once where they are refused (as in a
// sandbox that allows no netlink socket), and once where every lookup fails
// with ENOENT (a kernel without their TCP handler): in the last two, what the
// clients read shows in the socket tables. Scaled: a cap of 4, a stall
// window of 3 s and answers untaken for 3 s.
TEST_F(ProxyTest, ReadersTakingALargeAnswerSlowlyKeepTheirSlotsWhileOneThatStopsGivesItsSlotUp) {
    constexpr std::size_t kAnswer = 4 * 1024 * 1024;
    std::string body(kAnswer, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    const std::string answer = okAnswer(body);
    LoopbackServer upstream([&](int fd) {
        // The proxy stops taking the answer while the readers fall behind:
        // the stand-in waits for as long as that lasts.
        timeval noLimit{0, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &noLimit, sizeof(noLimit));
        serveHttp(fd, [&](int f, const std::string& head) {
            return sendAll(f, head.starts_with("GET /large ") ? answer : okAnswer(kSkyAnswer));
        });
    });
    enum class Diagnostics { Kernel, Refused, EveryLookupFails };
    for (const Diagnostics diagnostics : {Diagnostics::Kernel, Diagnostics::Refused, Diagnostics::EveryLookupFails}) {
        SCOPED_TRACE(diagnostics == Diagnostics::Kernel    ? "socket diagnostics"
                     : diagnostics == Diagnostics::Refused ? "socket diagnostics refused"
                                                           : "every lookup fails with ENOENT");
        TestProxy rowProxy;
        std::atomic<int> asked{0};
        if (diagnostics == Diagnostics::Refused)
            rowProxy.setPeerDiagnostics([&asked](const std::vector<vigil::TcpEndpoints>& conns) {
                ++asked;
                return std::vector<vigil::TcpPeerReads::DiagAnswer>(conns.size());  // none answered
            });
        if (diagnostics == Diagnostics::EveryLookupFails) rowProxy.setPeerDiagnostics(failingEveryLookup(asked));
        rowProxy.setUpstream(QStringLiteral("127.0.0.1"), upstream.port());
        rowProxy.setMaxConnections(4);
        rowProxy.setStallWindowMs(3000);
        rowProxy.setUntakenLimitMs(3000);
        rowProxy.startProxy(0);
        ASSERT_TRUE(waitUntil([&] { return rowProxy.isRunning(); }));
        const std::uint16_t port = rowProxy.listeningPort();

        const std::string request = "GET /large HTTP/1.1\r\nHost: localhost\r\n\r\n";
        const std::size_t rates[] = {1024, 4096, 16384};
        std::vector<Socket> readers;
        for (std::size_t i = 0; i < 3; ++i) {
            // The 4 KiB/s reader over IPv6 where this machine has it.
            const bool v6 = i == 1 && vigil::test::ipv6LoopbackAvailable();
            readers.push_back(connectTo(port, v6 ? "::1" : "127.0.0.1"));
            ASSERT_TRUE(sendAll(readers.back().fd(), request));
        }
        Socket stopped = connectTo(port);
        ASSERT_TRUE(sendAll(stopped.fd(), request));
        ASSERT_TRUE(waitUntil([&] { return rowProxy.openConnections() == 4; }));

        std::atomic<bool> pressing{true};
        std::vector<std::string> got(3);
        std::vector<std::thread> reading;
        for (std::size_t i = 0; i < 3; ++i) {
            reading.emplace_back([&, i] {
                // A quarter of the rate every 250 ms while the newcomers press,
                // then the rest at once.
                const int fd = readers[i].fd();
                auto next = std::chrono::steady_clock::now();
                while (pressing) {
                    const std::string piece = recvExactly(fd, rates[i] / 4);
                    got[i] += piece;
                    if (piece.size() != rates[i] / 4) return;
                    next += std::chrono::milliseconds(250);
                    std::this_thread::sleep_until(next);
                }
                got[i] += recvExactly(fd, answer.size() - got[i].size());
            });
        }

        // A newcomer every 100 ms for 10 s; each that is answered stays open.
        std::vector<Socket> newcomers;
        int answered = 0;
        QElapsedTimer t;
        t.start();
        qint64 firstAnsweredMs = -1;
        while (t.elapsed() < 10000) {
            Socket s = connectTo(port);
            if (s.valid() && sendAll(s.fd(), generateRequest("llama3:8b")) && readAnswer(s.fd()) == kSkyAnswer) {
                ++answered;
                if (firstAnsweredMs < 0) firstAnsweredMs = t.elapsed();
                newcomers.push_back(std::move(s));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The client that stopped reading was closed, and its slot went to a
        // newcomer once it had taken nothing for the window: what was on its
        // way to it is a part of the answer, then the end.
        bool ended = false;
        const std::string part = recvAll(stopped.fd(), &ended);
        const int readError = errno;
        EXPECT_TRUE(ended || readError == ECONNRESET) << std::strerror(readError);
        EXPECT_LT(part.size(), answer.size());
        EXPECT_TRUE(answer.starts_with(part));
        EXPECT_GE(answered, 1);
        EXPECT_GE(firstAnsweredMs, 2500);
        newcomers.clear();
        pressing = false;
        for (auto& th : reading) th.join();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(got[i].size(), answer.size()) << rates[i] << " B/s";
            EXPECT_TRUE(got[i] == answer) << rates[i] << " B/s";
        }
        if (diagnostics != Diagnostics::Kernel) EXPECT_GT(asked.load(), 0);
    }
}

// A server that gives up on a client that stopped reading and resets its
// connection mid-answer leaves the rest of the answer in the proxy, still
// waiting for that client. At the cap such a client gives its slot up like
// any other that takes nothing: a newcomer is answered in its place.
TEST_F(ProxyTest, AClientThatStopsReadingGivesItsSlotUpAfterItsServerResetMidAnswer) {
    const std::string large(2 * 1024 * 1024, 'L');
    std::atomic<bool> reset{false};
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool released = false;
    LoopbackServer upstream([&](int fd) {
        serveHttp(fd, [&](int f, const std::string& head) {
            if (head.starts_with("GET /large ")) {
                // Gives up after 1 s of the client not reading, with a reset.
                timeval giveUp{1, 0};
                ::setsockopt(f, SOL_SOCKET, SO_SNDTIMEO, &giveUp, sizeof(giveUp));
                sendAll(f, okAnswer(large));
                linger abort{1, 0};
                ::setsockopt(f, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
                reset = true;
                return false;
            }
            if (head.starts_with("GET /wait ")) {
                std::unique_lock<std::mutex> lock(gateMutex);
                gateCv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
            }
            return sendAll(f, okAnswer(kSkyAnswer));
        });
    });
    proxy.setMaxConnections(2);
    proxy.setStallWindowMs(1000);
    proxy.setUntakenLimitMs(1000);
    startProxy(upstream.port());
    Socket stopped = connectTo(port);
    ASSERT_TRUE(sendAll(stopped.fd(), std::string("GET /large HTTP/1.1\r\nHost: localhost\r\n\r\n")));
    Socket waiting = connectTo(port);
    ASSERT_TRUE(sendAll(waiting.fd(), std::string("GET /wait HTTP/1.1\r\nHost: localhost\r\n\r\n")));
    ASSERT_TRUE(waitUntil([&] { return reset.load(); }));
    // Past the untaken limit and the stall window after the reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Socket newcomer = connectTo(port);
    ASSERT_TRUE(sendAll(newcomer.fd(), generateRequest("llama3:8b")));
    EXPECT_EQ(readAnswer(newcomer.fd()), kSkyAnswer);
    // The one that stopped reading has been closed with part of the answer.
    bool ended = false;
    const std::string part = recvAll(stopped.fd(), &ended);
    EXPECT_LT(part.size(), large.size());
    EXPECT_TRUE(okAnswer(large).starts_with(part));
    // The waiting request kept its slot and is answered.
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        released = true;
    }
    gateCv.notify_all();
    EXPECT_EQ(readAnswer(waiting.fd()), kSkyAnswer);
}

// The model server ends its side (here: it refuses a request without a Host
// with a 400 that ends with the close). The client has the whole answer and
// the end of stream; one that keeps its socket open anyway is let go once
// the linger has passed, one that closes is let go at once.
TEST_F(ProxyTest, AClientKeepingItsSocketAfterTheServerEndedIsLetGoWithinTheLinger) {
    LoopbackServer upstream([](int fd) { serveHttp(fd, [](int f, const std::string&) { return sendAll(f, okAnswer(kSkyAnswer)); }); });
    proxy.setLingerMs(2000);
    startProxy(upstream.port());

    Socket keeps = connectTo(port);
    ASSERT_TRUE(sendAll(keeps.fd(), std::string("GET /x HTTP/1.1\r\n\r\n")));
    bool ended = false;
    EXPECT_EQ(recvAll(keeps.fd(), &ended),
              "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
              "400 Bad Request: missing required Host header");
    EXPECT_TRUE(ended);
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    EXPECT_EQ(proxy.openConnections(), 1) << "the client gets its time to end first";
    EXPECT_TRUE(waitUntil([&] { return proxy.openConnections() == 0; }, 4000));
    EXPECT_LE(sinceEnd.elapsed(), 3000);
    // What it sends now reaches nobody: the proxy has closed its side.
    sendAll(keeps.fd(), std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    char c;
    EXPECT_LE(::recv(keeps.fd(), &c, 1, 0), 0);

    // Answered with Connection: close, a second request behind it: the
    // server closes with that request unread, which is a reset, and the
    // client gets it too, once it has the answer, as it would directly.
    Socket closes = connectTo(port);
    ASSERT_TRUE(sendAll(closes.fd(), std::string("GET /api/tags HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                                                 "GET /api/tags HTTP/1.1\r\nHost: x\r\n\r\n")));
    EXPECT_EQ(readAnswer(closes.fd()), kSkyAnswer);
    EXPECT_EQ(streamEnd(closes.fd()), "reset after 0 bytes");
    EXPECT_TRUE(waitUntil([&] { return proxy.openConnections() == 0; }, 500));
}

// An answer the server sends before the request's body is in (a 413 for an
// upload too large) reaches the client whole, whether the server then shuts
// its sending side and reads on for a while before it closes, or closes at
// once (under the client's bytes: a reset).
TEST_F(ProxyTest, AnEarlyAnswerReachesAClientStillSendingItsBodyWhole) {
    const std::string body = R"({"error":"request body too large"})";
    const std::string tooLarge = "HTTP/1.1 413 Request Entity Too Large\r\nContent-Type: application/json\r\n"
                                 "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string upload(20 * 1024 * 1024, 'u');
    for (const bool drains : {true, false}) {
        SCOPED_TRACE(drains ? "the server drains for 0.5 s" : "the server closes at once");
        LoopbackServer upstream([&](int fd) {
            if (!endsWithBlankLine(recvUntil(fd, "\r\n\r\n"))) return;
            sendAll(fd, tooLarge);
            if (!drains) return;
            ::shutdown(fd, SHUT_WR);
            QElapsedTimer t;
            t.start();
            char buf[65536];
            while (t.elapsed() < 500 && ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        TestProxy roundProxy;
        roundProxy.setUpstream(QStringLiteral("127.0.0.1"), upstream.port());
        roundProxy.startProxy(0);
        ASSERT_TRUE(waitUntil([&] { return roundProxy.isRunning(); }));
        int whole = 0;
        std::string last;
        for (int round = 0; round < 10; ++round) {
            Socket client = connectTo(roundProxy.listeningPort());
            ASSERT_TRUE(client.valid());
            const int fd = client.fd();
            std::thread sender([&] {
                sendAll(fd, "POST /api/pull HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(upload.size()) +
                                "\r\n\r\n");
                sendAll(fd, upload);
            });
            last = recvAll(fd);
            whole += last == tooLarge;
            ::shutdown(fd, SHUT_RDWR);
            sender.join();
        }
        EXPECT_EQ(whole, 10) << "the last round got: " << last.substr(0, 200);
    }
}

// A client pipelines requests and reads none of the answers, so the server
// blocks writing them and stops reading; then the client resets. No answer
// can reach anyone any more: the server's answers are read and dropped, it
// gets the linger to take what is held for it, and its connection closes.
TEST_F(ProxyTest, AClientThatResetsLeavesNoServerConnectionStuckBehindIt) {
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> serverEndedAt{-1};
    std::atomic<int> answersSent{0};
    std::atomic<qint64> lastAnswerAt{-1};
    LoopbackServer upstream([&](int fd) {
        // Small buffers, so that it soon blocks, and no time-out of its
        // own: blocked, it waits for as long as the proxy leaves it.
        const int buffer = 16384;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
        const timeval noTimeOut{0, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &noTimeOut, sizeof(noTimeOut));
        const std::string answer = okAnswer(std::string(65536, 'a'));
        serveHttp(fd, [&](int f, const std::string&) {
            if (!sendAll(f, answer)) return false;
            ++answersSent;
            lastAnswerAt = clock.elapsed();
            return true;
        });
        serverEndedAt = clock.elapsed();
    });
    proxy.setLingerMs(2000);
    startProxy(upstream.port());

    Socket client = connectTo(port);
    ASSERT_TRUE(client.valid());
    const int small = 4096;
    ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    const int sendBuffer = 65536;
    ::setsockopt(client.fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
    const std::string request = "GET /" + std::string(8000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::size_t sent = 0;
    bool blocked = false;
    // The proxy's own socket buffers grow to several MB each on loopback.
    while (sent < 64u * 1024 * 1024) {
        pollfd p{client.fd(), POLLOUT, 0};
        if (::poll(&p, 1, 2000) == 0) {
            blocked = true;  // nothing moved for 2 s
            break;
        }
        const ssize_t n = ::send(client.fd(), request.data(), request.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    ASSERT_TRUE(blocked) << sent << " bytes sent without the server ever stopping";
    EXPECT_EQ(serverEndedAt.load(), -1) << "the server is still there, blocked";
    const int answersBefore = answersSent.load();
    const linger reset{1, 0};
    ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    const qint64 resetAt = clock.elapsed();
    client.reset();
    // Meanwhile the server is not left blocked: what it writes is read and
    // dropped, so the answer it was blocked on goes out (and it goes on to
    // the requests held for it) within the linger, before the proxy lets go.
    EXPECT_TRUE(waitUntil([&] { return answersSent.load() > answersBefore; }, 1900))
        << "no answer written since the reset";
    EXPECT_LT(lastAnswerAt.load() - resetAt, 1900);

    // The proxy lets the connection go after the drain time (2 s); the
    // server, freed, notices soon after (on a loaded machine, with a
    // sanitizer build beside other tests, a few seconds later).
    qint64 proxyClosedAt = -1;
    const bool serverEnded = waitUntil(
        [&] {
            if (proxyClosedAt < 0 && proxy.openConnections() == 0) proxyClosedAt = clock.elapsed();
            return proxyClosedAt >= 0 && serverEndedAt.load() >= 0;
        },
        8000);
    ASSERT_GE(proxyClosedAt, 0) << "the proxy still holds the connection";
    EXPECT_LE(proxyClosedAt - resetAt, 3500);
    EXPECT_TRUE(serverEnded) << "the server's connection is still open";
}

namespace {

// Closes a server's socket at once with a reset (it lingers for 0 s); the
// number stays taken until the stand-in closes it after its handler.
void resetNow(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    const int placeholder = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(placeholder, fd);
    ::close(placeholder);
}

// Waits (up to 10 s) until the peer has acknowledged every byte written to fd.
bool allAcknowledged(int fd) {
    return waitUntil([&] { return unsentBytes(fd) == 0; }, 10000);
}

// Opens newcomers one after the other, each sending a whole request and
// reading what it gets, until told to stop; counts what they got.
class Newcomers {
public:
    Newcomers(std::uint16_t port, int threads, std::chrono::milliseconds pause) {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this, port, pause] {
                while (!m_stop) {
                    Socket s = connectTo(port);
                    const std::string got = !s.valid()                              ? "no connection"
                                            : !sendAll(s.fd(), generateRequest("new")) ? "a failed send"
                                                                                     : replyTo(s.fd());
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        ++m_got[got];
                    }
                    std::this_thread::sleep_for(pause);
                }
            });
    }
    ~Newcomers() { stop(); }
    void stop() {
        m_stop = true;
        for (auto& t : m_threads)
            if (t.joinable()) t.join();
    }
    int count(const std::string& what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_got[what];
    }
    std::string tally() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out;
        for (const auto& [what, n] : m_got) out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + what;
        return out;
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::map<std::string, int> m_got;
};

}  // namespace

// After its answer a client sends a CR every 100 ms and nothing else: those
// bytes begin its next head, whose time (here 2 s) runs from the first of
// them, and its rate is judged. At a full cap of such clients a newcomer
// takes a slot, and every one of them is closed within the head time.
TEST_F(ProxyTest, BytesThatBeginNoHeadAfterAnAnswerAreTimedAsAHead) {
    LoopbackServer upstream([](int fd) { serveHttp(fd, [](int f, const std::string&) { return sendAll(f, okAnswer(kSkyAnswer)); }); });
    proxy.setMaxConnections(4);
    proxy.setHeadTimeoutMs(2000);
    proxy.setStallWindowMs(1000);
    startProxy(upstream.port());

    std::vector<Socket> crowd;
    for (int i = 0; i < 4; ++i) {
        crowd.push_back(connectTo(port));
        ASSERT_TRUE(sendAll(crowd.back().fd(), generateRequest("crowd")));
        ASSERT_EQ(readAnswer(crowd.back().fd()), kSkyAnswer);
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> closedAt(crowd.size(), -1);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            for (std::size_t i = 0; i < crowd.size(); ++i) {
                if (closedAt[i] >= 0) continue;
                if (closedByProxy(crowd[i].fd()) || !sendAll(crowd[i].fd(), std::string("\r")))
                    closedAt[i] = clock.elapsed();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Once the CRs have come in too slowly for over a second, a newcomer
    // takes the slot of one of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    Socket newcomer = connectTo(port);
    ASSERT_TRUE(sendAll(newcomer.fd(), generateRequest("new")));
    EXPECT_EQ(replyTo(newcomer.fd()), "answered");
    // Every one of them is let go by the end of its head time.
    EXPECT_TRUE(waitUntil([&] { return proxy.openConnections() == 1; }, 4000)) << proxy.openConnections() << " open";
    vigil::test::spinFor(300);
    stop = true;
    trickle.join();
    for (std::size_t i = 0; i < crowd.size(); ++i) {
        EXPECT_GE(closedAt[i], 0) << "client " << i << " is still open";
        EXPECT_LE(closedAt[i], 2600) << "client " << i;
    }
}

// A whole 1 MB request that the server takes from the kernel's queues at
// about 160 KiB/s, several times the idle bound (here 1.5 s), while the
// proxy itself reads and writes nothing: what the server's socket
// acknowledges moves, so at a full cap (of one) the newcomers get the limit
// reply and the request its answer.
TEST_F(ProxyTest, ARequestTheServerTakesSlowlyFromTheKernelKeepsItsSlotPastTheIdleBound) {
    const std::string body = randomBytes(1 << 20, 46);
    std::atomic<qint64> bodyTakenMs{-1};
    QElapsedTimer clock;
    LoopbackServer upstream([&](int fd) {
        const int small = 32768;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        const std::string head = recvUntil(fd, "\r\n\r\n");
        if (!head.starts_with("POST /api/create ")) {
            sendAll(fd, okAnswer(kSkyAnswer));
            return;
        }
        std::string got;
        while (got.size() < body.size()) {
            const std::string piece = recvExactly(fd, std::min<std::size_t>(16384, body.size() - got.size()));
            if (piece.empty()) return;
            got += piece;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        bodyTakenMs = clock.elapsed();
        sendAll(fd, okAnswer(sha256(got).toStdString()));
    });
    proxy.setMaxConnections(1);
    proxy.setIdleBoundMs(1500);
    proxy.setStallWindowMs(1000);
    startProxy(upstream.port());

    clock.start();
    Socket client = connectTo(port);
    ASSERT_TRUE(sendAll(client.fd(), "POST /api/create HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body));
    Newcomers newcomers(port, 1, std::chrono::milliseconds(250));
    const auto answer = readAnswer(client.fd());
    newcomers.stop();
    ASSERT_TRUE(answer.has_value()) << "the request was cut; the newcomers got: " << newcomers.tally();
    EXPECT_EQ(*answer, sha256(body).toStdString());
    EXPECT_GE(bodyTakenMs.load(), 4500) << "the server took the body faster than the test means";
    EXPECT_EQ(newcomers.count("answered"), 0) << newcomers.tally();
    EXPECT_GT(newcomers.count("the 503"), 10) << newcomers.tally();
}

// The server answers with 16 MiB and, once every byte is acknowledged,
// resets: megabytes of the answer are still in the proxy's socket then. At a
// full cap (of one), pressed by newcomers all along, the client gets the
// whole answer and then the reset: the connection is not ending before the
// server's end has been read and everything before it passed on.
TEST_F(ProxyTest, AnAnswerStillBeingPassedOnAfterTheServersResetKeepsItsSlotAtAFullCap) {
    const std::size_t size = 16u << 20;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(size) + "\r\n\r\n";
    LoopbackServer upstream([&](int fd) {
        const std::string request = recvUntil(fd, "\r\n\r\n");
        if (!request.starts_with("GET /big ")) {
            sendAll(fd, okAnswer(kSkyAnswer));
            return;
        }
        std::string answer = head;
        answer.reserve(head.size() + size);
        for (std::uint64_t i = 0; i < size; ++i) answer += answerByte(i);
        const timeval patient{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patient, sizeof(patient));
        if (sendAll(fd, answer) && allAcknowledged(fd)) resetNow(fd);
    });
    proxy.setMaxConnections(1);
    startProxy(upstream.port());

    Socket client = connectTo(port);
    ASSERT_TRUE(sendAll(client.fd(), std::string("GET /big HTTP/1.1\r\nHost: x\r\n\r\n")));
    Newcomers newcomers(port, 2, std::chrono::milliseconds(0));
    // About 15 MB/s.
    std::string got;
    std::string how = "nothing within 10 s";
    std::vector<char> buf(65536);
    for (;;) {
        pollfd p{client.fd(), POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) break;
        const ssize_t r = ::recv(client.fd(), buf.data(), buf.size(), 0);
        if (r > 0) {
            got.append(buf.data(), static_cast<std::size_t>(r));
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            continue;
        }
        how = r == 0 ? "an end of stream" : errno == ECONNRESET ? "a reset" : "an error";
        break;
    }
    newcomers.stop();
    EXPECT_EQ(got.size(), head.size() + size) << "then " << how << "; the newcomers got: " << newcomers.tally();
    EXPECT_TRUE(got.starts_with(head) && isAnswerPrefix(got.substr(head.size())));
    EXPECT_EQ(how, "a reset");
}

// An HTTP/1.0 answer without a length ends with the connection. When the
// server resets after it, the client gets every byte and then the reset, as
// it would directly, so that it can't take a cut answer for a whole one; an
// end of stream followed by a reset half a second later is an end of
// stream. Each whether the client reads at once or only after the server's
// end has come in, through a 16 KiB receive buffer.
TEST_F(ProxyTest, AServersResetReachesTheClientAsAResetAndAnEndOfStreamAsOne) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    std::string answer = head;
    for (std::uint64_t i = 0; i < 2000000; ++i) answer += answerByte(i);
    LoopbackServer upstream([&](int fd) {
        const std::string request = recvUntil(fd, "\r\n\r\n");
        const timeval patient{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patient, sizeof(patient));
        if (!sendAll(fd, answer) || !allAcknowledged(fd)) return;
        if (request.starts_with("GET /fin-then-reset ")) {
            ::shutdown(fd, SHUT_WR);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        resetNow(fd);
    });
    startProxy(upstream.port());
    for (const char* end : {"reset", "fin-then-reset"}) {
        for (const int waitMs : {0, 1500}) {
            SCOPED_TRACE(std::string(end) + ", the client reading after " + std::to_string(waitMs) + " ms");
            Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const int small = 16384;
            ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
            ASSERT_TRUE(sendAll(client.fd(), "GET /" + std::string(end) + " HTTP/1.0\r\n\r\n"));
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            std::string got;
            const std::string how = streamEnd(client.fd(), &got);
            EXPECT_EQ(how, std::string(std::string_view(end) == "reset" ? "reset" : "end of stream") + " after " +
                               std::to_string(answer.size()) + " bytes");
            EXPECT_TRUE(got == answer);
        }
    }
    EXPECT_TRUE(waitUntil([&] { return proxy.openConnections() == 0; }, 3000));
}
