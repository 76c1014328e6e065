// The port latency probe against real loopback listeners on ephemeral ports.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/tcp_connect_probe.h"
#include "services/LocalAIService.h"
#include "services/LocalAPILatencyService.h"
#include "support/loopback_sockets.h"
#include "support/test_env.h"

using vigil::LocalAIService;
using vigil::LocalAPILatencyService;
using vigil::LocalPortInfo;
using vigil::PortLatencyInfo;
using vigil::test::closedPort;
using vigil::test::listenOn;
using vigil::test::portOf;
using vigil::test::Socket;
using vigil::test::waitUntil;

namespace {

// Services of their own, without polling timers.
class PortSource : public LocalAIService {
public:
    PortSource() = default;
};
// Stands in for the latency service under test. SetUp points it at the PortSource, so each run
// reads that source's port list and demo flag.
class Latency : public LocalAPILatencyService {
public:
    Latency() = default;
};

// A listener whose accept queue is full: further connects get no answer.
struct HangingListener {
    Socket listener;
    Socket filler;
    std::uint16_t port = 0;
    HangingListener() {
        // With a backlog of 0 and no accept call, the kernel queues a single connection and then
        // leaves further handshakes unanswered, so a later connect hangs instead of being refused.
        listener = listenOn("127.0.0.1", 0, 0);
        // Port 0 asked for an ephemeral port, so the real number is read back from the bound
        // socket.
        port = portOf(listener);
        filler = vigil::test::connectTo(port);  // takes the single queue slot
    }
};

// True when nothing waits to be accepted within 50 ms. The demo test uses it to show that no probe
// reached the real listener.
bool noPendingConnection(const Socket& listener) {
    pollfd p{listener.fd(), POLLIN, 0};
    return ::poll(&p, 1, 50) == 0;
}

class LatencyTest : public ::testing::Test {
protected:
    // Demo mode is off by default so each test sees its own port list. A test that wants the
    // sample rows switches it on afterwards.
    void SetUp() override {
        ports.setDemoMode(false);
        latency.setPortSource(&ports);
    }
    // One run, waited for.
    QList<PortLatencyInfo> measure() {
        // The completion callback flips done, and the run is awaited for up to 10 s. A failed wait
        // is recorded, but the current published list is still returned.
        bool done = false;
        latency.measureLatencies([&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }, 10000));
        return latency.activePortLatencies();
    }
    // Declared before latency, so the port source outlives the service that holds a pointer to it.
    PortSource ports;
    Latency latency;
};

// Flattens each row to "port name pid latency status" so a whole list is compared in one
// expectation. A latency of 0.0 prints as 0 and 2.4 as 2.4.
QStringList rowsOf(const QList<PortLatencyInfo>& list) {
    QStringList out;
    for (const auto& r : list)
        out << QStringLiteral("%1 %2 %3 %4 %5").arg(r.port).arg(r.processName).arg(r.pid).arg(r.latencyMs).arg(r.status);
    return out;
}

}  // namespace

// A real listener is in the port list, yet demo mode must publish only its fixed rows in their own
// order and probe nothing.
TEST_F(LatencyTest, DemoModePublishesTheFiveSampleRowsUnsortedAndConnectsNowhere) {
    Socket listener = listenOn();
    ports.setActiveLocalPorts({{portOf(listener), QStringLiteral("real"), 77}});
    ports.setDemoMode(true);
    const auto list = measure();
    EXPECT_EQ(rowsOf(list), (QStringList{
                                QStringLiteral("11434 ollama 4321 2.4 Online"),
                                QStringLiteral("5432 postgres 4322 0.8 Online"),
                                QStringLiteral("6379 redis-server 4323 0.5 Online"),
                                QStringLiteral("3000 node (next-dev) 4324 8.5 Online"),
                                QStringLiteral("8000 uvicorn (python) 4325 12.1 Online"),
                            }));
    // An id joins port and pid with a dash: 11434 and 4321 give 11434-4321.
    EXPECT_EQ(list.first().id(), QStringLiteral("11434-4321"));
    EXPECT_TRUE(noPendingConnection(listener));
}

TEST_F(LatencyTest, OpenPortIsOnlineWithItsConnectTimeAndRefusedPortIsOfflineWithZero) {
    Socket open = listenOn();
    const std::uint16_t refused = closedPort();
    ports.setActiveLocalPorts({{portOf(open), QStringLiteral("api"), 501}, {refused, QStringLiteral("gone"), 502}});
    const auto list = measure();
    ASSERT_EQ(list.size(), 2);
    // Rows come out by ascending port, so which index holds the open port depends on which
    // ephemeral port is lower.
    const PortLatencyInfo& online = list.at(portOf(open) < refused ? 0 : 1);
    const PortLatencyInfo& offline = list.at(portOf(open) < refused ? 1 : 0);
    EXPECT_EQ(online.status, QStringLiteral("Online"));
    EXPECT_EQ(online.processName, QStringLiteral("api"));
    EXPECT_EQ(online.pid, 501);
    EXPECT_GT(online.latencyMs, 0.0);
    EXPECT_LT(online.latencyMs, 300.0);
    EXPECT_EQ(offline.status, QStringLiteral("Offline"));
    EXPECT_EQ(offline.latencyMs, 0.0);
    EXPECT_EQ(offline.pid, 502);
}

TEST_F(LatencyTest, PortThatNeverAnswersIsOfflineAfterTheLimitAndTheRunStillPublishes) {
    HangingListener hanging;
    ASSERT_TRUE(hanging.filler.valid());
    Socket open = listenOn();
    ports.setActiveLocalPorts({{hanging.port, QStringLiteral("stuck"), 9}, {portOf(open), QStringLiteral("ok"), 10}});
    QElapsedTimer t;
    t.start();
    const auto list = measure();
    ASSERT_EQ(list.size(), 2);
    for (const auto& r : list) {
        if (r.pid == 9) {
            EXPECT_EQ(r.status, QStringLiteral("Offline"));
            EXPECT_EQ(r.latencyMs, 0.0);
        } else {
            EXPECT_EQ(r.status, QStringLiteral("Online"));
        }
    }
    // At least 280 ms shows the hanging port's connect was waited on until its limit. Under 2 s
    // shows the run did not stall far past it.
    EXPECT_GE(t.elapsed(), 280);
    EXPECT_LT(t.elapsed(), 2000);
}

// The server listens on ::1 only, so the probe must reach it over IPv6 for the row to be Online.
TEST_F(LatencyTest, ServerListeningOnIpv6LoopbackOnlyIsOnline) {
    if (!vigil::test::ipv6LoopbackAvailable()) GTEST_SKIP() << "no IPv6 loopback here";
    Socket v6 = listenOn("::1");
    ASSERT_TRUE(v6.valid());
    ports.setActiveLocalPorts({{portOf(v6), QStringLiteral("vite"), 33}});
    const auto list = measure();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().status, QStringLiteral("Online"));
    EXPECT_GT(list.first().latencyMs, 0.0);
}

TEST_F(LatencyTest, PortNumbersOutsideTheValidRangeAreOffline) {
    // None of these numbers is a usable port, so each must become an Offline row with 0 latency.
    // 4294967297 is 2^32+1, which would become 1 if cut to 32 bits.
    ports.setActiveLocalPorts({{0, QStringLiteral("zero"), 1},
                               {-5, QStringLiteral("negative"), 2},
                               {65536, QStringLiteral("too big"), 3},
                               {4294967297LL, QStringLiteral("wraps to 1"), 4}});
    const auto list = measure();
    // The order follows the stored numbers, so -5 comes before 0.
    EXPECT_EQ(rowsOf(list), (QStringList{
                                QStringLiteral("-5 negative 2 0 Offline"),
                                QStringLiteral("0 zero 1 0 Offline"),
                                QStringLiteral("65536 too big 3 0 Offline"),
                                QStringLiteral("4294967297 wraps to 1 4 0 Offline"),
                            }));
}

TEST_F(LatencyTest, RowsComeOutByAscendingPortAndEqualPortsKeepTheirScanOrder) {
    Socket a = listenOn(), b = listenOn(), c = listenOn();
    std::vector<std::uint16_t> sorted{portOf(a), portOf(b), portOf(c)};
    std::sort(sorted.begin(), sorted.end());
    // Both rows for sorted[0] are listed with pid 21 first. A stable ascending sort must therefore
    // keep 21 ahead of 20.
    ports.setActiveLocalPorts({{sorted[2], QStringLiteral("high"), 1},
                               {sorted[0], QStringLiteral("low-second-pid"), 21},
                               {sorted[1], QStringLiteral("mid"), 3},
                               {sorted[0], QStringLiteral("low-first-pid"), 20}});
    const auto list = measure();
    QStringList names, ids;
    for (const auto& r : list) {
        names << r.processName;
        ids << r.id();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("low-second-pid"), QStringLiteral("low-first-pid"),
                                  QStringLiteral("mid"), QStringLiteral("high")}));
    EXPECT_EQ(ids.at(0), QString::number(sorted[0]) + QStringLiteral("-21"));
    EXPECT_EQ(ids.at(1), QString::number(sorted[0]) + QStringLiteral("-20"));
}

TEST_F(LatencyTest, EmptyPortListPublishesAnEmptyList) {
    // Demo mode first fills the published list with five rows. The empty result afterwards then
    // shows that an empty run replaces it rather than being skipped.
    ports.setDemoMode(true);
    measure();
    ASSERT_EQ(latency.activePortLatencies().size(), 5);
    ports.setDemoMode(false);
    ports.setActiveLocalPorts({});
    EXPECT_TRUE(measure().isEmpty());
}

TEST_F(LatencyTest, OverlappingRunsEachPublishAndTheOneThatEndsLastWins) {
    HangingListener hanging;
    ports.setActiveLocalPorts({{hanging.port, QStringLiteral("slow"), 1}});
    int publishes = 0;
    QObject::connect(&latency, &LocalAPILatencyService::measurementFinished, [&] { ++publishes; });
    bool slowDone = false, fastDone = false;
    // The slow run on the hanging port starts first. The demo run started after it publishes at
    // once, then the slow run finishes and overwrites it.
    latency.measureLatencies([&] { slowDone = true; });
    ports.setDemoMode(true);
    latency.measureLatencies([&] { fastDone = true; });
    EXPECT_TRUE(fastDone);  // demo runs publish at once
    EXPECT_EQ(latency.activePortLatencies().size(), 5);
    ASSERT_TRUE(waitUntil([&] { return slowDone; }, 5000));
    // Two publishes: each run reports its own finish even though they overlapped.
    EXPECT_EQ(publishes, 2);
    EXPECT_EQ(rowsOf(latency.activePortLatencies()),
              QStringList{QStringLiteral("%1 slow 1 0 Offline").arg(hanging.port)});
}

TEST_F(LatencyTest, RepeatedIdenticalListsNotifyOnce) {
    // Three identical demo lists: only the first changes the published list, so the change signal
    // fires once while every run still completes.
    ports.setDemoMode(true);
    QSignalSpy spy(&latency, &LocalAPILatencyService::activePortLatenciesChanged);
    measure();
    measure();
    measure();
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(LatencyTest, PollingMeasuresAtOnceAndThenEveryTwoSeconds) {
    ports.setDemoMode(true);
    QSignalSpy finished(&latency, &LocalAPILatencyService::measurementFinished);
    latency.startPolling();
    // At once: well before the two-second beat.
    ASSERT_TRUE(waitUntil([&] { return finished.count() >= 1; }, 1500));
    EXPECT_EQ(latency.activePortLatencies().size(), 5);
    // A second finish within 2.6 s more shows the periodic timer firing about two seconds after
    // the first run.
    EXPECT_TRUE(waitUntil([&] { return finished.count() >= 2; }, 2600));
}

TEST(TcpConnectProbe, OutcomesForOpenRefusedHangingAndInvalidPorts) {
    Socket open = listenOn();
    HangingListener hanging;
    EXPECT_EQ(vigil::probeLocalPort(portOf(open)), vigil::ProbeOutcome::Connected);
    EXPECT_EQ(vigil::probeLocalPort(closedPort()), vigil::ProbeOutcome::Refused);
    // A 150 ms limit replaces the default so the hanging port times out quickly.
    EXPECT_EQ(vigil::probeLocalPort(hanging.port, std::chrono::milliseconds(150)), vigil::ProbeOutcome::TimedOut);
    // 0 and 65536 lie outside 1 to 65535 and are Invalid without any connect.
    EXPECT_EQ(vigil::probeLocalPort(0), vigil::ProbeOutcome::Invalid);
    EXPECT_EQ(vigil::probeLocalPort(65536), vigil::ProbeOutcome::Invalid);
}

TEST(TcpConnectProbe, ListenerRecognisesTheProbeConnectionOnceAndNoOtherClient) {
    Socket listener = listenOn();
    ASSERT_EQ(vigil::probeLocalPort(portOf(listener)), vigil::ProbeOutcome::Connected);
    Socket client = vigil::test::connectTo(portOf(listener));
    // Accept both: the probe's (closed already) and the client's.
    int recognised = 0, others = 0;
    // The probe's connection was queued before the client's. Both are accepted, and each peer
    // address is checked, so exactly one must be recognised as the probe's own.
    for (int i = 0; i < 2; ++i) {
        sockaddr_storage peer{};
        socklen_t len = sizeof(peer);
        const int fd = ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (vigil::isOwnProbeSource(reinterpret_cast<sockaddr*>(&peer)))
            ++recognised;
        else
            ++others;
        ::close(fd);
    }
    EXPECT_EQ(recognised, 1);
    EXPECT_EQ(others, 1);
}
