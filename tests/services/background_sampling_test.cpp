// Samples whose slow parts (connection table, cache walk) run on a worker and
// are published on the main thread.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

#include "platform/incremental_folder_size.h"
#include "platform/socket_table.h"
#include "core/serial_worker.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "services/WorkspaceScanner.h"
#include "support/fake_command_runner.h"
#include "support/fake_proc_net.h"
#include "support/fake_system_readers.h"
#include "support/test_env.h"

using namespace vigil;

namespace {

// Creates the parent folders and sizes the file with resize. Its ASSERT macros return from this
// helper only, not from the calling test.
void writeBytes(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
}

}  // namespace

TEST(BackgroundSampling, ConnectionsAndCacheArePublishedTogetherOnTheMainThread) {
    // The fake runner records tool invocations, so the test can show lsof is not run while the
    // socket table is readable.
    auto runner = test::FakeCommandRunner::install();
    test::FakeProcNet proc;
    proc.process(4242, "firefox-esr");
    proc.tcp(test::FakeProcNet::line(0, "0500000A:CB90", "22D8B85D:01BB", "01", 5001) +
             test::FakeProcNet::line(1, "0100007F:2CAA", "0100007F:9C40", "01", 5002));
    ASSERT_TRUE(proc.holds(4242, 85, 5001));
    ASSERT_TRUE(proc.holds(4242, 86, 5002));
    const QString hub = QDir::homePath() + "/.cache/huggingface/hub";
    // Two 512 MiB files make exactly 1 GiB, which huggingFaceCacheSizeInGB reports as 1.0.
    writeBytes(hub + "/models--a/blobs/one", 512 * 1024 * 1024);
    writeBytes(hub + "/models--a/blobs/two", 512 * 1024 * 1024);

    SystemStatsProvider stats(SystemReaders::linuxDefaults(), false);
    stats.enableBackgroundSampling(std::make_shared<TcpSocketTable>(proc.root()));
    double cacheWhenListed = -1;
    // Reads the cache size from inside the connections signal, so its value shows whether the disk
    // result was already published at that moment.
    QObject::connect(&stats, &SystemStatsProvider::activeConnectionsChanged, [&] {
        cacheWhenListed = stats.huggingFaceCacheSizeInGB();
    });
    QSignalSpy connections(&stats, &SystemStatsProvider::activeConnectionsChanged);

    // updateStats hands the slow parts to the worker and returns at once. Publishing needs the
    // event loop, hence the waitUntil.
    stats.updateStats();
    EXPECT_EQ(connections.count(), 0);  // nothing is published before the worker is done
    ASSERT_TRUE(test::waitUntil([&] { return connections.count() == 1; }));
    EXPECT_EQ(stats.activeConnections(),
              (QList<ActiveConnection>{{"10.0.0.5:52112->93.184.216.34:443", "ESTABLISHED", "firefox-e", "4242"}}));
    // The disk sampler runs before the connection sampler within one sample.
    EXPECT_DOUBLE_EQ(cacheWhenListed, 1.0);
    EXPECT_TRUE(runner->callsTo(QStringLiteral("/usr/bin/lsof")).empty());

    // Two requests while one is out: one more sample follows, not two.
    stats.updateStats();
    stats.updateStats();
    stats.updateStats();
    ASSERT_TRUE(test::waitUntil([&] { return connections.count() == 3; }));
    // Spins on so that a wrongly queued extra sample would show up in the count.
    test::spinFor(100);
    EXPECT_EQ(connections.count(), 3);

    // A connection table that cannot be read falls back to the open-files tool.
    QFile::remove(proc.root() + "/net/tcp");
    runner->respond(QStringLiteral("/usr/bin/lsof"),
                    QStringLiteral("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                                   "curl 77 u 5u IPv4 1 0t0 TCP 10.0.0.5:1->10.0.0.9:443 (ESTABLISHED)\n"));
    // updateConnections resamples only the connections. With tcp removed, lsof runs once and its
    // ESTABLISHED row is parsed.
    stats.updateConnections();
    ASSERT_TRUE(test::waitUntil([&] { return connections.count() == 4; }));
    EXPECT_EQ(stats.activeConnections(),
              (QList<ActiveConnection>{{"10.0.0.5:1->10.0.0.9:443", "ESTABLISHED", "curl", "77"}}));
    ASSERT_EQ(runner->callsTo(QStringLiteral("/usr/bin/lsof")).size(), 1u);
    // Removes the cache files written under the home folder.
    QDir(QDir::homePath() + "/.cache").removeRecursively();
}

TEST(IncrementalFolderSize, ListsOnlyFoldersThatChangedAndAgreesWithAFullWalk) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/hub";
    writeBytes(root + "/a/x", 100);
    writeBytes(root + "/a/deep/y", 200);
    writeBytes(root + "/b/z", 300);
    // The walker remembers every folder it has listed. A later measure visits each folder but
    // lists again only the changed ones, and its totals must match a full folderSize walk.
    IncrementalFolderSize walk;
    auto first = walk.measure(root);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->bytes, 600u);
    EXPECT_EQ(first->items, folderSize(root)->items);
    // Four folders are listed: hub, a, a/deep and b.
    EXPECT_EQ(walk.foldersListed(), 4);

    auto again = walk.measure(root);
    EXPECT_EQ(again->bytes, 600u);
    EXPECT_EQ(walk.foldersVisited(), 4);
    EXPECT_EQ(walk.foldersListed(), 0);

    // A new file deep down: only its folder is listed again.
    writeBytes(root + "/a/deep/w", 1000);
    auto grown = walk.measure(root);
    EXPECT_EQ(grown->bytes, 1600u);
    // The new file changes only a/deep, so just that folder is listed again, and bytes grow from
    // 600 to 1600.
    EXPECT_EQ(walk.foldersListed(), 1);
    EXPECT_EQ(grown->bytes, folderSize(root)->bytes);
    EXPECT_EQ(grown->items, folderSize(root)->items);

    // A folder removed and one replaced by a link to elsewhere.
    QDir(root + "/b").removeRecursively();
    QDir(root + "/a/deep").removeRecursively();
    ASSERT_TRUE(QFile::link(dir.path(), root + "/a/deep"));
    auto shrunk = walk.measure(root);
    EXPECT_EQ(shrunk->bytes, folderSize(root)->bytes);
    EXPECT_EQ(shrunk->items, folderSize(root)->items);
    // Only a/x with 100 bytes remains, plus the link's own size. The total therefore stays under
    // 200 instead of counting the temporary folder the link points to.
    EXPECT_LT(shrunk->bytes, 200u);  // the link's own length, never its target's

    // The root itself as a link is not measured.
    ASSERT_TRUE(QFile::link(root, dir.path() + "/via-link"));
    // A root that is a link, and a path that does not exist, both give no value.
    EXPECT_FALSE(walk.measure(dir.path() + "/via-link").has_value());
    EXPECT_FALSE(walk.measure(dir.path() + "/missing").has_value());
}

TEST(BackgroundSampling, TheProcessTableIsReadOnTheWorkerAndPublishedOnTheMainThread) {
    std::atomic<int> reads{0};
    std::atomic<bool> onMainThread{false};
    QThread* mainThread = QThread::currentThread();
    ProcessMonitor::Environment env;
    // The fake reader counts its calls and notes whether it ran on the main thread. It sleeps 50
    // ms so the second request lands while the read is still out.
    env.readTable = [&] {
        ++reads;
        if (QThread::currentThread() == mainThread) onMainThread = true;
        QThread::msleep(50);
        ProcessTableRead r;
        r.ok = true;
        // The parse keeps the base name of each command and its CPU share, and the busier row
        // comes first.
        r.text = "  PID  %CPU COMM\n  300  12.5 /usr/bin/busy\n  301   0.5 /usr/bin/idle\n";
        return r;
    };
    env.processExists = [](qint32) { return true; };
    env.worker = std::make_shared<SerialWorker>();
    ProcessMonitor monitor(env, false);
    QSignalSpy published(&monitor, &ProcessMonitor::topProcessesChanged);

    monitor.requestUpdate();
    monitor.requestUpdate();  // falls due while the read is out: skipped
    EXPECT_EQ(published.count(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return published.count() == 1; }));
    test::spinFor(100);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(reads.load(), 1);
    EXPECT_FALSE(onMainThread.load());
    ASSERT_EQ(monitor.topProcesses().size(), 2);
    EXPECT_EQ(monitor.topProcesses()[0].name, "busy");
    EXPECT_EQ(monitor.topProcesses()[0].cpuUsage, 12.5);

    // Paused: no read at all.
    monitor.setIsPaused(true);
    monitor.requestUpdate();
    test::spinFor(100);
    // The read count stays at one, so a paused monitor never reaches the reader.
    EXPECT_EQ(reads.load(), 1);
}

TEST(BackgroundSampling, ThePortScanReadsTheSocketTableAndFallsBackToTheTool) {
    auto runner = test::FakeCommandRunner::install();
    test::FakeProcNet proc;
    proc.process(900, "node");
    proc.process(901, "ollama");
    // Only the listening rows of tcp and tcp6 become ports, merged by port number.
    proc.tcp(test::FakeProcNet::line(0, "00000000:0BB8", "00000000:0000", "0A", 7001) +    // *:3000
             test::FakeProcNet::line(1, "0100007F:2CAA", "00000000:0000", "0A", 7002) +    // 127.0.0.1:11434
             test::FakeProcNet::line(2, "0500000A:CB90", "22D8B85D:01BB", "01", 7003));   // established: left out
    proc.tcp6(test::FakeProcNet::line(0, "00000000000000000000000000000000:0BB8",
                                      "00000000000000000000000000000000:0000", "0A", 7004));  // [::]:3000
    ASSERT_TRUE(proc.holds(900, 20, 7001));
    ASSERT_TRUE(proc.holds(901, 3, 7002));
    ASSERT_TRUE(proc.holds(900, 21, 7003));
    ASSERT_TRUE(proc.holds(901, 4, 7004));  // the later row for port 3000 wins
    WorkspaceScanner::useSocketTable(std::make_shared<TcpSocketTable>(proc.root()));
    const QList<LocalPortInfo> ports = WorkspaceScanner::listListeningPorts();
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(ports[0].port, 3000);
    EXPECT_EQ(ports[0].processName, "ollama");
    EXPECT_EQ(ports[0].pid, 901);
    EXPECT_EQ(ports[1].port, 11434);
    EXPECT_EQ(ports[1].processName, "ollama");
    // With the socket table readable, no external tool is run.
    EXPECT_TRUE(runner->calls().empty());

    QFile::remove(proc.root() + "/net/tcp");
    QFile::remove(proc.root() + "/net/tcp6");
    runner->respond(QStringLiteral("/usr/bin/lsof"),
                    QStringLiteral("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                                   "redis 8815 u 6u IPv4 1 0t0 TCP *:6379 (LISTEN)\n"));
    // With both tables gone, lsof is run once and its LISTEN row gives the port.
    const QList<LocalPortInfo> fallback = WorkspaceScanner::listListeningPorts();
    ASSERT_EQ(fallback.size(), 1);
    EXPECT_EQ(fallback[0].port, 6379);
    EXPECT_EQ(runner->callsTo(QStringLiteral("/usr/bin/lsof")).size(), 1u);
    // Resets the shared socket table, so later tests use the scanner's own default.
    WorkspaceScanner::useSocketTable(nullptr);
}
