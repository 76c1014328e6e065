// One echo request through an ICMP socket, to loopback only.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/icmp_echo.h"
#include "platform/tool_paths.h"
#include "services/PingService.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"

using namespace vigil;

// The cases pin how microseconds become milliseconds: three significant figures below 100 ms (1234
// gives 1.23, 12345 gives 12.3), whole milliseconds from there up (123456 gives 123.0), a carry at
// a boundary (9996 gives 10.0, 99951 gives 100.0), and 0.0 for a negative count.
TEST(IcmpEcho, RoundTripsAreRoundedAsThePingToolPrintsThem) {
    const std::pair<long long, double> cases[] = {
        {45, 0.045}, {999, 0.999}, {1234, 1.23}, {9994, 9.99}, {9996, 10.0},
        {12345, 12.3}, {99949, 99.9}, {99951, 100.0}, {123456, 123.0}, {-5, 0.0},
    };
    for (const auto& [us, ms] : cases) EXPECT_DOUBLE_EQ(IcmpEcho::roundedAsTool(us), ms) << us;
}

TEST(IcmpEcho, LoopbackAnswersAndNamesAreLeftToTheTool) {
    // A host name gets Unavailable, so only a numeric address goes over the socket here and names
    // go to the tool.
    EXPECT_EQ(IcmpEcho::echo(QStringLiteral("localhost"), 1000).outcome, EchoResult::Outcome::Unavailable);
    const EchoResult r = IcmpEcho::echo(QStringLiteral("127.0.0.1"), 1000);
    // Unavailable for the numeric loopback address means the system refused the socket, so the
    // test skips rather than fails.
    if (r.outcome == EchoResult::Outcome::Unavailable) GTEST_SKIP() << "no ICMP socket allowed here";
    EXPECT_EQ(r.outcome, EchoResult::Outcome::Reply);
    EXPECT_GE(r.ms, 0.0);
    EXPECT_LT(r.ms, 1000.0);
}

TEST(IcmpEcho, TheBackgroundServiceRecordsTheSocketsFigureWithoutStartingTheTool) {
    if (IcmpEcho::echo(QStringLiteral("127.0.0.1"), 1000).outcome == EchoResult::Outcome::Unavailable)
        GTEST_SKIP() << "no ICMP socket allowed here";
    auto runner = test::FakeCommandRunner::install();
    PingService service(QStringLiteral("127.0.0.1"));
    service.measureInBackground();
    QSignalSpy history(&service, &PingService::latencyHistoryChanged);
    ASSERT_TRUE(test::waitUntil([&] { return history.count() >= 1; }, 6000));
    // The history is a window of 60 samples, already full size after one measurement, with the
    // newest figure last.
    EXPECT_EQ(service.latencyHistory().size(), 60);
    EXPECT_GT(service.latencyHistory().last(), 0.0);
    EXPECT_EQ(service.currentLatency(), service.latencyHistory().last());
    // No call to the ping tool shows that the recorded figure came from the socket alone.
    EXPECT_TRUE(runner->callsTo(ToolPaths::shared().path(Tools::Ping)).empty());
}
