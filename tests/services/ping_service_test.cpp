/*
 * Tests PingService: parseEchoTime takes the milliseconds from one run of the ping tool, ping()
 * runs the tool through the command runner and records the result in currentLatency and a 60-entry
 * history, and the service also pings on its own timer. FakeCommandRunner::install swaps in a
 * scripted runner, so tests choose the tool's output, make it fail to start and check the
 * arguments it received. The last test uses the real tool. kReply is a run with one echo and
 * kTimeout a run with none.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/tool_paths.h"
#include "services/PingService.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"

using namespace vigil;
using vigil::test::FakeCommandRunner;

namespace {
const char* kReply =
    "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
    "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=12.345 ms\n\n"
    "--- 127.0.0.1 ping statistics ---\n"
    "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
    "rtt min/avg/max/mdev = 12.345/12.345/12.345/0.000 ms\n";
const char* kTimeout =
    "PING 192.0.2.1 (192.0.2.1) 56(84) bytes of data.\n\n"
    "--- 192.0.2.1 ping statistics ---\n"
    "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n\n";
}  // namespace

// Only "time=<number> ms" gives a value; a run without an echo line, an error message, a
// non-numeric time or a missing unit all give nothing.
TEST(PingService, EchoTimeFromTheToolOutput) {
    struct Case {
        const char* text;
        std::optional<double> ms;
    };
    const Case cases[] = {
        {kReply, 12.345},
        {kTimeout, std::nullopt},
        {"ping: socktype: SOCK_RAW\nping: socket: Operation not permitted\n", std::nullopt},
        {"time=abc ms", std::nullopt},
        {"time=0.043 ms", 0.043},
        {"time=5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PingService::parseEchoTime(QString::fromLatin1(c.text)), c.ms);
    }
}

// The history starts as 60 zeros, and each ping appends one entry and drops the oldest, so it
// stays at 60; a timeout and a failed start both record 0. The last four entries are therefore
// 12.345, 12.345, 0, 0.
TEST(PingService, RecordsEachMeasurementAndKeepsSixtyEntries) {
    auto runner = FakeCommandRunner::install();
    PingService service(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(service.currentLatency(), 0.0);
    EXPECT_EQ(service.latencyHistory(), QList<double>(60, 0.0));

    QSignalSpy latency(&service, &PingService::currentLatencyChanged);
    QSignalSpy history(&service, &PingService::latencyHistoryChanged);
    const QString ping = ToolPaths::shared().path(Tools::Ping);
    runner->respond(ping, QString::fromLatin1(kReply));
    // A direct call updates the figures before it returns, as the checks below rely on.
    service.ping();
    service.ping();  // the same value again: history grows, no latency notification
    runner->respond(ping, QString::fromLatin1(kTimeout), 1);
    service.ping();
    // A tool that cannot be started makes ping print "Ping failed:" and the system's error text.
    runner->failToStart(ping);
    testing::internal::CaptureStdout();
    service.ping();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ping failed: No such file or directory\n");

    EXPECT_EQ(service.currentLatency(), 0.0);
    ASSERT_EQ(service.latencyHistory().size(), 60);
    EXPECT_EQ(service.latencyHistory().mid(56), (QList<double>{12.345, 12.345, 0.0, 0.0}));
    // The latency signal fires only when the value changes, so the second 0 after the failed start
    // adds none; the history signal fires on each of the four pings.
    EXPECT_EQ(latency.count(), 2);  // 0 → 12.345 → 0
    EXPECT_EQ(history.count(), 4);

    const auto calls = runner->callsTo(ping);
    ASSERT_EQ(calls.size(), 4u);
    // One packet, a one-second wait, and the host last.
    EXPECT_EQ(calls[0].arguments, (QStringList{"-c", "1", "-W", "1", "127.0.0.1"}));
}

// No measurement is taken at construction: after 1.5 s there has been no call, and the timer's
// first run follows within the next 3 s.
TEST(PingService, MeasuresEveryTwoSecondsOnItsOwn) {
    auto runner = FakeCommandRunner::install();
    runner->respond(ToolPaths::shared().path(Tools::Ping), QString::fromLatin1(kReply));
    PingService service(QStringLiteral("127.0.0.1"));
    vigil::test::spinFor(1500);
    EXPECT_EQ(runner->callCount(), 0);  // the first measurement comes one period later
    EXPECT_TRUE(vigil::test::waitUntil([&] { return runner->callCount() >= 1; }, 3000));
    // The figure is published on the main thread after the worker's run.
    EXPECT_TRUE(vigil::test::waitUntil([&] { return service.currentLatency() == 12.345; }, 3000));
    EXPECT_EQ(service.currentLatency(), 12.345);
}

// The variable is set before construction and cleared right after, so any read of it while the
// service is built would show in host() or in the arguments.
TEST(PingService, DefaultHostIsFixedAndNoEnvironmentValueReachesTheToolsArguments) {
    // A value that would become an option of the tool changes nothing.
    qputenv("VIGILOMETER_PING_HOST", "-f");
    auto runner = FakeCommandRunner::install();  // nothing is sent
    PingService service;
    qunsetenv("VIGILOMETER_PING_HOST");
    EXPECT_EQ(service.host(), "8.8.8.8");
    service.ping();
    const auto calls = runner->callsTo(ToolPaths::shared().path(Tools::Ping));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, (QStringList{"-c", "1", "-W", "1", "8.8.8.8"}));
}

// When ICMP echo is not allowed the run records 0 and the test skips; otherwise the figure must
// lie between 0 and 1000 ms and be the newest history entry.
TEST(PingService, RealToolOnLoopback) {
    // The real ping tool, to 127.0.0.1 only.
    PingService service(QStringLiteral("127.0.0.1"));
    service.ping();
    if (service.currentLatency() == 0.0) GTEST_SKIP() << "ICMP echo is not permitted here";
    EXPECT_GT(service.currentLatency(), 0.0);
    EXPECT_LT(service.currentLatency(), 1000.0);
    EXPECT_EQ(service.latencyHistory().last(), service.currentLatency());
}
