// Renders the status-bar label and the four tabs from this machine's own
// counters (read-only: /proc, the home volume) to PNG files, next to the
// fixed-data snapshots. No process is signalled and nothing leaves the machine.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "support/test_env.h"
#include "ui/CPUTabView.h"
#include "ui/DiskTabView.h"
#include "ui/MemoryTabView.h"
#include "ui/MenuBarView.h"
#include "ui/NetworkTabView.h"
#include "ui/snapshot_util.h"

using namespace vigil;

TEST(LiveSnapshots, ViewsRenderFromTheMachinesOwnCounters) {
    SystemStatsProvider stats(SystemReaders::linuxDefaults(QStringLiteral("/")), false);
    stats.updateCPU();
    stats.updateNetwork();
    // The CPU and network counters are read twice, 300 ms apart, so the second read has an earlier
    // sample to measure against.
    vigil::test::spinFor(300);
    stats.updateCPU();
    stats.updateMemory();
    stats.updateNetwork();
    stats.updateDisk();

    ProcessMonitor::Environment env = ProcessMonitor::Environment::system();
    // The monitor takes the system CPU figure from the provider just sampled rather than reading
    // it again.
    env.systemCpuUsage = [&stats] { return stats.cpuUsage(); };
    // Suspend and resume do nothing and every detached launch reports failure, so no view can
    // touch a real process.
    env.suspendProcess = [](qint32) {};
    env.resumeProcess = [](qint32) {};
    env.launchDetached = [](const QString&, const QStringList&) { return false; };
    ProcessMonitor monitor(env, false);
    monitor.updateProcesses();
    vigil::test::spinFor(300);
    // As with the counters, processes are listed twice 300 ms apart before any view reads them.
    monitor.updateProcesses();

    // These checks confirm real counters were read before anything is rendered from them.
    EXPECT_GT(stats.memoryTotal(), 0);
    EXPECT_FALSE(monitor.topProcesses().isEmpty());

    MenuBarView label(stats);
    const QImage img = label.renderImage(2.0);
    EXPECT_FALSE(img.isNull());
    img.save(vigil::test::snapshotDir() + QStringLiteral("/live_menubar.png"));

    CPUTabView cpu(stats, monitor);
    MemoryTabView memory(stats, monitor);
    DiskTabView disk(stats, monitor);
    NetworkTabView network(stats, monitor);
    EXPECT_FALSE(cpu.processRows()->rows().isEmpty());
    // The disk ring must show a figure, not "--".
    EXPECT_NE(disk.ringNumber()->text(), QStringLiteral("--"));
    // Each tab is saved 320 wide at its own size-hint height; only the file's existence is
    // checked.
    for (auto [w, name] : {std::pair<QWidget*, const char*>{&cpu, "live_cpu_tab"},
                           {&memory, "live_memory_tab"},
                           {&disk, "live_disk_tab"},
                           {&network, "live_network_tab"}})
        EXPECT_TRUE(QFileInfo::exists(
            vigil::test::saveSnapshot(w, QString::fromLatin1(name), QSize(320, w->sizeHint().height()))));
}
