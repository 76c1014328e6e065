// The connection table is walked only while the page that shows it is shown.
#include <gtest/gtest.h>

#include "services/SystemStatsProvider.h"
#include "support/fake_command_runner.h"
#include "support/fake_system_readers.h"

using namespace vigil;

namespace {

const QString kLsof = QStringLiteral("/usr/bin/lsof");

TEST(ConnectionsOnDemand, TheTableIsReadOnlyWhileAReaderIsShown) {
    auto commands = test::FakeCommandRunner::install();
    commands->respond(kLsof,
                      "COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                      "curl 42 me 3u IPv4 0x1 0t0 TCP 10.0.0.2:50000->1.2.3.4:443 (ESTABLISHED)\n");
    test::FakeReaders fakes;
    SystemStatsProvider provider(fakes.readers(), /*startPolling=*/false);

    // By default every sample reads the table.
    provider.updateStats();
    EXPECT_EQ(commands->callsTo(kLsof).size(), 1u);

    provider.setConnectionsOnDemand(true);
    commands->clear();
    provider.updateStats();
    provider.updateStats();
    EXPECT_EQ(commands->callsTo(kLsof).size(), 0u) << "nobody shows the connections";

    // The first reader gets a fresh list at once, then one per sample.
    provider.wantConnections(true);
    EXPECT_EQ(commands->callsTo(kLsof).size(), 1u);
    ASSERT_FALSE(provider.activeConnections().isEmpty());
    EXPECT_EQ(provider.activeConnections().first().processName, QStringLiteral("curl"));
    provider.wantConnections(true);  // a second reader reads nothing more
    EXPECT_EQ(commands->callsTo(kLsof).size(), 1u);
    provider.updateStats();
    EXPECT_EQ(commands->callsTo(kLsof).size(), 2u);

    provider.wantConnections(false);
    provider.updateStats();
    EXPECT_EQ(commands->callsTo(kLsof).size(), 3u) << "one reader is still shown";
    provider.wantConnections(false);
    provider.wantConnections(false);  // more releases than readers change nothing
    provider.updateStats();
    EXPECT_EQ(commands->callsTo(kLsof).size(), 3u);
    provider.wantConnections(true);
    EXPECT_EQ(commands->callsTo(kLsof).size(), 4u);
}

}  // namespace
