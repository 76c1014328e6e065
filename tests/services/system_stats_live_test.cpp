// The provider on this machine's own counters.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "services/LocalAIService.h"
#include "services/SystemStatsProvider.h"
#include "support/test_env.h"

using namespace vigil;

namespace {

// Reads key, number and unit triples until MemTotal: appears, then turns its kB value into GiB;
// for example 16777216 kB gives 16777216 * 1024 / 2^30 = 16.0. Returns -1 when the key is never
// read, which the caller's assertion rejects.
double memTotalGBFromProc() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    unsigned long long kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit)
        if (key == "MemTotal:") return static_cast<double>(kb) * 1024.0 / (1024.0 * 1024.0 * 1024.0);
    return -1;
}

}  // namespace

TEST(SystemStatsLiveTest, LoadFollowsABusyLoopStartedHere) {
    // Without polling only the explicit calls sample; this first updateCPU just records the
    // counters the second one measures against.
    SystemStatsProvider p(SystemReaders::linuxDefaults(), /*startPolling=*/false);
    p.updateCPU();

    // Keep every processor this process may use busy for a while. The machine
    // may have more processors online than the process is allowed to run on
    // (an affinity mask or a CPU-limited container).
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    // sysconf can return -1 or 0 on failure, so at least one processor is assumed.
    const int online = std::max(1, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    // Spinner count is limited to the processors online and is never below 1.
    const int n = std::clamp(QThread::idealThreadCount(), 1, online);
    for (int i = 0; i < n; ++i)
        spinners.emplace_back([&stop] {
            // volatile forces every increment to be stored, so the loop keeps the processor busy
            // instead of being optimised away.
            volatile unsigned long x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    vigil::test::spinFor(600);
    p.updateCPU();
    stop = true;
    for (auto& t : spinners) t.join();

    // Busy threads are expected to show as at least half of their share of all processors; for
    // example 4 of 8 busy gives a threshold of 25 %.
    EXPECT_GT(p.cpuUsage(), 50.0 * n / online);
    EXPECT_LE(p.cpuUsage(), 100.0 + 1e-9);
    EXPECT_DOUBLE_EQ(p.cpuHistory().last(), p.cpuUsage());
    // Four counters are kept for each online processor.
    EXPECT_EQ(p.previousCpuCount(), static_cast<quint32>(4 * online));
}

TEST(SystemStatsLiveTest, MemoryTotalIsMemTotal) {
    // Clears the shared model list other tests may have filled.
    LocalAIService::shared().setActiveModels({});
    SystemStatsProvider p(SystemReaders::linuxDefaults(), /*startPolling=*/false);
    p.updateMemory();
    const double expected = memTotalGBFromProc();
    ASSERT_GT(expected, 0);
    EXPECT_DOUBLE_EQ(p.memoryTotal(), expected);
    EXPECT_GT(p.memoryUsed(), 0.0);
    EXPECT_LT(p.memoryUsed(), p.memoryTotal());
    // The provider clamps app memory to at least 0.5 GB and compressed memory to at least 0.1 GB,
    // so these hold even on an idle machine.
    EXPECT_GE(p.memoryApp(), 0.5);
    EXPECT_GE(p.memoryCompressed(), 0.1);
}

TEST(SystemStatsLiveTest, LoopbackTrafficShowsInBothRates) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(3000));
    // The accepted connection is queued on the server only after the event loop has run, hence the
    // wait.
    ASSERT_TRUE(vigil::test::waitUntil([&] { return server.hasPendingConnections(); }, 3000));
    QTcpSocket* peer = server.nextPendingConnection();

    SystemStatsProvider p(SystemReaders::linuxDefaults(), /*startPolling=*/false);
    // First network sample only records the byte sums that the second sample subtracts.
    p.updateNetwork();

    // 2 MiB of payload; rates are reported in KiB per sample, so each rate must reach 2048.
    constexpr qint64 kBytes = 2 * 1024 * 1024;
    client.write(QByteArray(kBytes, 'x'));
    qint64 received = 0;
    ASSERT_TRUE(vigil::test::waitUntil(
        [&] {
            // readAll returns only what has arrived so far, so the count adds up over successive
            // polls.
            received += peer->readAll().size();
            return received >= kBytes;
        },
        5000));
    p.updateNetwork();

    // Loopback bytes count as both sent and received.
    EXPECT_GE(p.networkUpload(), kBytes / 1024.0);
    EXPECT_GE(p.networkDownload(), kBytes / 1024.0);
}

TEST(SystemStatsLiveTest, HardwareRecordAnswersOnThisMachine) {
    SystemStatsProvider p(SystemReaders::linuxDefaults(), /*startPolling=*/false);
    const MachineHardwareInfo info = p.getHardwareInfo();
    EXPECT_FALSE(info.modelName.isEmpty());
    EXPECT_FALSE(info.processor.isEmpty());
    EXPECT_EQ(info.cpuCores, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GT(info.physicalMemoryGB, 0.0);
    EXPECT_FALSE(info.osVersion.isEmpty());
    EXPECT_GE(info.efficiencyCores, 1);
    EXPECT_GE(info.performanceCores, 1);
    // The serial is built as VGL- followed by digits and -SYS.
    EXPECT_TRUE(info.serialNumber.startsWith(QStringLiteral("VGL-")));
    EXPECT_TRUE(info.serialNumber.endsWith(QStringLiteral("-SYS")));
}
