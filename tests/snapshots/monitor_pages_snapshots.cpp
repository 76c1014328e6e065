// Renders the dashboard's monitoring pages with fixed data to PNG files, as
// the content column shows them (670 points wide on the dashboard's dark
// content colour). The suite asserts what they show; this only draws them.
#include <QCoreApplication>
#include <cmath>
#include <gtest/gtest.h>

#include "core/settings.h"
#include "services/AIService.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/fake_desktop_services.h"
#include "support/test_env.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/FansPage.h"
#include "ui/dashboard/HistoryPage.h"
#include "ui/dashboard/MemoryPage.h"
#include "ui/dashboard/NetworkPage.h"
#include "ui/dashboard/PowerPage.h"
#include "ui/dashboard/SensorsPage.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/snapshot_util.h"
#include "ui/ui_fixtures.h"

using namespace vigil;

namespace {

// 960 - 230 - 60 evaluates to 670, the same width storage_snapshots uses for the content column.
constexpr int kContentWidth = 960 - 230 - 60;
const QColor kContent = QColor::fromRgbF(0.06f, 0.07f, 0.10f);

// Members are built in declaration order. The fake command runner is installed before the stats
// and monitor rigs exist, and ctx is wired to them in the constructor body.
struct Scene {
    std::shared_ptr<test::FakeCommandRunner> runner = test::FakeCommandRunner::install();
    test::StatsRig stats;
    test::MonitorRig mon;
    test::FakeDesktopServices desktop;
    DashboardContext ctx;
    Scene() {
        // Advanced mode is turned on for every page built from this scene. The destructor sets it
        // back to false rather than to its earlier value.
        Settings::shared().setValue(SettingKeys::AdvancedMode, true);
        ctx.statsProvider = stats.stats.get();
        ctx.processMonitor = mon.monitor.get();
        ctx.themeManager = &ThemeManager::shared();
        ctx.desktop = &desktop;
        auto& s = *stats.stats;
        QList<double> h;
        // This builds 60 CPU history samples from 30 + 25·sin(i/5) + 3·(i mod 7). For example, i =
        // 8 gives 30 + 25·sin(1.6) + 3 ≈ 58.0.
        for (int i = 0; i < 60; ++i) h << 30 + 25 * std::sin(i / 5.0) + (i % 7) * 3;
        s.setCpuHistory(h);
        s.setCpuUsage(37.6);
        s.setSocTemperature(47.8);
        s.setAneUsage(2.4);
        s.setPowerDraw(12.34);
        s.setPClusterUsage(41.2);
        s.setEClusterUsage(18.7);
        s.setGpuTemperature(45.1);
        s.setSsdTemperature(37.2);
        s.setMemoryApp(6.31);
        s.setMemoryWired(2.1);
        s.setMemoryCompressed(1.46);
        s.setMemoryUsed(12.345);
        s.setMemoryTotal(16);
        s.setMemoryPressure(77.2);
        s.setMemorySwap(1.0);
        s.setBatteryPercentage(87);
        s.setNetworkDownload(230.94);
        s.setNetworkUpload(12.4);
        s.setFanRPMs({1234.9});
        s.setActiveConnections({{"192.168.1.23:50512->142.250.74.46:443", "ESTABLISHED", "firefox", "3001"},
                                {"192.168.1.23:50514->ads.tracker.example:443", "ESTABLISHED", "chrome", "3377"},
                                {"192.168.1.23:50600->140.82.112.4:443", "ESTABLISHED", "git-remote-https", "4120"}});
        // Pid 4711 is marked alive and then suspended before any listing is published, so node
        // appears suspended.
        for (qint32 pid : {4711}) {
            mon.alive.insert(pid);
            mon.monitor->toggleSuspend(pid);
        }
        mon.publish({{1203, 48.2, "/usr/bin/python3"},
                     {4711, 12.0, "/usr/local/bin/node"},
                     {998, 7.5, "/usr/lib/firefox/firefox"},
                     {1, 1.2, "/sbin/init"},
                     {55, 0.4, "/bin/bash"},
                     {3120, 3.3, "/usr/bin/gnome-shell"}});
        // The second listing changes each process's CPU figure and drops node's to 0.0, so the
        // page shows the later figures.
        mon.publish({{1203, 52.0, "/usr/bin/python3"},
                     {4711, 0.0, "/usr/local/bin/node"},
                     {998, 9.1, "/usr/lib/firefox/firefox"},
                     {1, 1.0, "/sbin/init"},
                     {55, 0.2, "/bin/bash"},
                     {3120, 4.0, "/usr/bin/gnome-shell"}});
    }
    ~Scene() { Settings::shared().setValue(SettingKeys::AdvancedMode, false); }
};

// Layout is repeated up to four times and stops once the measured height repeats. For example, 0 →
// 900 → 940 → 940 stops at 940. If it never repeats, the fourth height is used.
QString render(QWidget* page, const QString& name) {
    page->resize(kContentWidth, 100);
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    // Lay out at the width until the height settles (wrapped texts measure
    // again once shown), as the dashboard's scroll area does.
    int h = 0;
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        // heightForWidth is used when it reports a positive height; otherwise the layout's
        // sizeHint height is used.
        const int next = page->heightForWidth(kContentWidth) > 0 ? page->heightForWidth(kContentWidth)
                                                                 : page->sizeHint().height();
        if (next == h) break;
        h = next;
        page->resize(kContentWidth, h);
    }
    return test::saveSnapshot(page, name, QSize(kContentWidth, h), kContent);
}

}  // namespace

TEST(MonitorPageSnapshots, SensorsPage) {
    Scene scene;
    SensorsPage page(scene.ctx);
    render(&page, "page_sensors");
    EXPECT_EQ(page.width(), kContentWidth);
    // The right panel keeps a fixed 300-point width inside the 670-point page.
    EXPECT_EQ(page.findChild<QWidget*>("sensorsRightPanel")->width(), 300);
}

TEST(MonitorPageSnapshots, MemoryPageIdleBusyAndDone) {
    Scene scene;
    MemoryPage page(scene.ctx);
    render(&page, "page_memory");
    // Each state is set on the shared context and announced with notifyPageStateChanged. Events
    // are processed before rendering so the page has rebuilt.
    scene.ctx.isOptimizingMemory = true;
    scene.ctx.notifyPageStateChanged();
    QCoreApplication::processEvents();
    render(&page, "page_memory_purging");
    scene.ctx.isOptimizingMemory = false;
    scene.ctx.showMemorySuccess = true;
    scene.ctx.purgedAmount = 2.37;
    scene.ctx.notifyPageStateChanged();
    QCoreApplication::processEvents();
    render(&page, "page_memory_purged");
    EXPECT_TRUE(page.isSuccessShown());
}

TEST(MonitorPageSnapshots, PowerPageOffAndOn) {
    Scene scene;
    PowerPage page(scene.ctx);
    render(&page, "page_power");
    // Only the low-power flag changes between the two pictures.
    scene.stats.stats->setIsLowPowerModeEnabled(true);
    QCoreApplication::processEvents();
    render(&page, "page_power_low_power");
    EXPECT_EQ(page.shameRows().size(), 3);
}

TEST(MonitorPageSnapshots, NetworkPage) {
    Scene scene;
    NetworkPage page(scene.ctx);
    render(&page, "page_network");
    EXPECT_EQ(page.connectionRows().size(), 3);
}

TEST(MonitorPageSnapshots, FansPageAutoAndTurbo) {
    Scene scene;
    FansPage page(scene.ctx);
    render(&page, "page_fans");
    // Turbo cooling and a high RPM are set together. The short spin lets the fan symbol's
    // animation advance before capture.
    scene.stats.stats->setForceTurboCooling(true);
    scene.stats.stats->setFanRPMs({6812.4});
    QCoreApplication::processEvents();
    test::spinFor(100);  // the fan has turned a little
    render(&page, "page_fans_turbo");
    scene.stats.stats->setForceTurboCooling(false);
    // This check comes after turbo is cleared, with the RPM still at 6812.4 and no events
    // processed in between.
    EXPECT_TRUE(page.fanSymbol()->isSpinning());
}

TEST(MonitorPageSnapshots, HistoryPageBeforeAndAfterTheReport) {
    Scene scene;
    // A 50 ms report delay keeps the generating state visible for one render and lets the report
    // finish well inside the 3000 ms wait. The usual 1000 ms delay is set again at the end.
    AIService::shared().setHealthReportDelayMs(50);
    HistoryPage page(scene.ctx);
    render(&page, "page_history");
    page.healthReport()->generate();
    QCoreApplication::processEvents();
    render(&page, "page_history_generating");
    ASSERT_TRUE(test::waitUntil([&] { return page.healthReport()->report().has_value(); }, 3000));
    QCoreApplication::processEvents();
    render(&page, "page_history_report");
    AIService::shared().setHealthReportDelayMs(1000);
}
