// Renders each view with fixed data to PNG files for a person to look at
// (scripts/snapshots.sh; the tests under tests/ui check what they show).
#include <QFileInfo>
#include <QPainter>
#include <cstdio>
#include <gtest/gtest.h>

#include "core/random_source.h"
#include "core/settings.h"
#include "support/scripted_random.h"
#include "ui/CPUTabView.h"
#include "ui/DiskTabView.h"
#include "services/ThemeManager.h"
#include "ui/MemoryTabView.h"
#include "ui/MenuBarView.h"
#include "ui/NetworkTabView.h"
#include "ui/ProcessRow.h"
#include "ui/RingChart.h"
#include "ui/snapshot_util.h"
#include "ui/ui_fixtures.h"

using namespace vigil;
using namespace vigil::kit;
using vigil::test::MonitorRig;
using vigil::test::StatsRig;

namespace {
// Builds a fixed 60-point history: a sine around 30 with amplitude 25 plus a step of 3 that
// repeats every 7 samples, so values stay between 5 and 73; i = 6 gives 30 + 25·sin(1.2) + 18,
// about 71.3.
QList<double> wave() {
    QList<double> h;
    for (int i = 0; i < 60; ++i) h << 30 + 25 * std::sin(i / 5.0) + (i % 7) * 3;
    return h;
}

// Loads one fixed set of readings into the rig's stats so every view shows the same figures; the
// CPU test adds more readings after calling it.
void fill(StatsRig& rig) {
    auto& s = *rig.stats;
    s.setCpuUsage(37.6);
    s.setCpuHistory(wave());
    s.setSocTemperature(47.8);
    s.setBatteryPercentage(87);
    s.setMemoryTotal(16);
    s.setMemoryUsed(11.2);
    s.setMemoryPressure(42);
    s.setMemoryApp(6.3);
    s.setMemoryWired(2.1);
    s.setMemoryCompressed(1.4);
    s.setMemorySwap(1.0);
    s.setDiskTotal(494.4);
    s.setDiskUsed(245.3);
    s.setDiskRead(12.3);
    s.setDiskWrite(4.5);
    s.setNetworkUpload(12.4);
    s.setNetworkDownload(230.9);
    s.setPublicIP(QStringLiteral("203.0.113.9"));
    s.setLocalIP(QStringLiteral("192.168.1.23"));
}

// Adds the firefox path to withIcon and pid 4711 to alive, toggles suspend on 4711 before
// publishing, then publishes five processes, including pid 77 with a path too long to fit.
void processes(MonitorRig& mon) {
    mon.withIcon.insert("/usr/lib/firefox/firefox");
    mon.alive.insert(4711);
    mon.monitor->toggleSuspend(4711);
    mon.publish({{1203, 48.2, "/usr/bin/python3"},
                 {4711, 12.0, "/usr/local/bin/node"},
                 {998, 7.5, "/usr/lib/firefox/firefox"},
                 {77, 1.2, "/usr/lib/a-very-long-folder-name/with-a-long-executable-name-too"},
                 {55, 0.4, "/bin/bash"}});
}
}  // namespace

// Renders the label at 4x scale with the filled readings, then hot, charging and full, and then
// inside its fixed host frame; each image is laid on a dark panel before saving.
TEST(ViewSnapshots, StatusBarLabel) {
    StatsRig rig;
    fill(rig);
    MenuBarView normal(*rig.stats);
    const QImage a = normal.renderImage(4.0);
    // Copies the image onto an opaque ARGB32 canvas filled with dark grey so transparent label
    // pixels show against a panel colour; the device pixel ratio is reset to 1 so the image is
    // drawn pixel for pixel.
    auto onPanel = [](const QImage& img) {
        QImage out(img.size(), QImage::Format_ARGB32);
        out.fill(QColor(30, 30, 34));
        QImage src = img;
        src.setDevicePixelRatio(1.0);
        QPainter p(&out);
        p.drawImage(0, 0, src);
        return out;
    };
    onPanel(a).save(vigil::test::snapshotDir() + "/menubar_normal.png");
    std::printf("menubar size %dx%d\n", normal.width(), normal.height());
    // The second state changes readings on the same widget, so refresh() is called before
    // rendering it again.
    rig.stats->setCpuUsage(93);
    rig.stats->setSocTemperature(84.6);
    rig.stats->setBatteryIsCharging(true);
    rig.stats->setBatteryPercentage(100);
    normal.refresh();
    onPanel(normal.renderImage(4.0)).save(vigil::test::snapshotDir() + "/menubar_hot_charging.png");
    // As a status item hosts it: a fixed 70 x 22 frame.
    MenuBarView hosted(*rig.stats);
    // Lets grab() paint the widget without it ever appearing on screen.
    hosted.setAttribute(Qt::WA_DontShowOnScreen, true);
    hosted.setFixedSize(MenuBarView::kHostSize);
    QImage host = hosted.grab(QRect(QPoint(0, 0), MenuBarView::kHostSize)).toImage();
    // The grab is at 1x, so it is scaled up 4 times to match the other two menu bar images.
    onPanel(host.scaled(host.size() * 4)).save(vigil::test::snapshotDir() + "/menubar_in_70x22.png");
    // Only the first render is checked; the saved images are there to be looked at.
    EXPECT_FALSE(a.isNull());
}

TEST(ViewSnapshots, ProcessRowsRingAndLegend) {
    // Settings::shared() outlives the test, so AdvancedMode is set back to false at the end.
    Settings::shared().setValue(SettingKeys::AdvancedMode, true);
    QWidget root;
    auto* col = vstack(6, insetsAll(10));
    root.setLayout(col);
    col->addWidget(new ProcessRow("app.fill", QIcon(), "python3", "48.2%", white(), false, [] {}));
    col->addWidget(new ProcessRow("app.fill", QIcon(), "node", "12.0%", white(), true, [] {}));
    // This row uses an unknown symbol name, a label too long to fit and an empty callback.
    col->addWidget(new ProcessRow("no.such.symbol", QIcon(), "a-very-long-process-name-that-does-not-fit-at-all", "1.2%",
                                  white(), false, {}));
    auto* rings = hstack(30);
    rings->addWidget(new RingChart(42, "PRESSURE", blue(), "42%"));
    // A value of 130 with the label "130%" shows how a ring draws above 100.
    rings->addWidget(new RingChart(130, "MEMORY", yellow(), "130%"));
    col->addLayout(rings);
    col->addWidget(new LegendItem(pink(), "Wired", "2.1 GB"));
    // The width is held at 320; expandedTo takes the larger of each dimension, so the height comes
    // from the size hint and the zero height never wins.
    vigil::test::saveSnapshot(&root, "process_rows_rings", QSize(320, 0).expandedTo(QSize(320, root.sizeHint().height())));
    Settings::shared().setValue(SettingKeys::AdvancedMode, false);
}

TEST(ViewSnapshots, AskAIPopover) {
    // An explainer that never calls back, so the first popover is captured while still loading.
    ProcessRow::setExplainer([](const QString&, QObject*, std::function<void(QString)>) {});
    QWidget host;
    host.resize(320, 40);
    auto* row = new ProcessRow("app.fill", QIcon(), "python3", "48.2%", white(), false, {}, &host);
    row->resize(320, 24);
    // The host is shown before askAI so the row is on screen when its popover opens; all three
    // rows are children of host and go with it.
    host.show();
    row->askAI();
    vigil::test::saveSnapshot(row->insightPopover(), "ask_ai_loading", row->insightPopover()->size());
    ProcessRow::setExplainer([](const QString&, QObject*, std::function<void(QString)> done) {
        done(QStringLiteral("python3 (1) - an interpreted, interactive, object-oriented programming language"));
    });
    auto* row2 = new ProcessRow("app.fill", QIcon(), "python3", "48.2%", white(), false, {}, &host);
    row2->askAI();
    vigil::test::saveSnapshot(row2->insightPopover(), "ask_ai_answer", row2->insightPopover()->size());
    ProcessRow::setExplainer([](const QString& name, QObject*, std::function<void(QString)> done) {
        done(QStringLiteral("This process is named '") + name +
             QStringLiteral("'. It is likely a standard application or a background service."));
    });
    // The name is a long path, which the third explainer echoes into its answer.
    auto* row3 = new ProcessRow("app.fill", QIcon(), "/home/dev/.local/share/toolbox/apps/intellij-idea/bin/fsnotifier",
                                "1.0%", white(), false, {}, &host);
    row3->askAI();
    vigil::test::saveSnapshot(row3->insightPopover(), "ask_ai_answer_long_path", row3->insightPopover()->size());
    // Clears the static explainer so later tests do not inherit one.
    ProcessRow::setExplainer({});
}

TEST(ViewSnapshots, MemoryDiskNetworkTabs) {
    // A scripted random source fixes whatever randomness the views draw on; it is cleared at the
    // end.
    RandomSource::setShared(std::make_unique<vigil::test::ScriptedRandom>(0.4));
    // Fresh rigs are built on each pass so nothing carries over from the previous setting.
    for (bool advanced : {false, true}) {
        Settings::shared().setValue(SettingKeys::AdvancedMode, advanced);
        StatsRig rig;
        fill(rig);
        MonitorRig mon;
        processes(mon);
        MemoryTabView memory(*rig.stats, *mon.monitor);
        const QString path = vigil::test::saveSnapshot(&memory, advanced ? "memory_tab_advanced" : "memory_tab",
                                                       QSize(320, memory.sizeHint().height()));
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    // AdvancedMode goes back to false so the disk and network tabs are drawn in normal mode while
    // only ShowFullProcessPath changes.
    Settings::shared().setValue(SettingKeys::AdvancedMode, false);
    for (bool fullPath : {false, true}) {
        Settings::shared().setValue(SettingKeys::ShowFullProcessPath, fullPath);
        StatsRig rig;
        fill(rig);
        MonitorRig mon;
        processes(mon);
        DiskTabView disk(*rig.stats, *mon.monitor);
        vigil::test::saveSnapshot(&disk, fullPath ? "disk_tab_fullpath" : "disk_tab", QSize(320, disk.sizeHint().height()));
        NetworkTabView net(*rig.stats, *mon.monitor);
        vigil::test::saveSnapshot(&net, fullPath ? "network_tab_fullpath" : "network_tab",
                                  QSize(320, net.sizeHint().height()));
    }
    Settings::shared().setValue(SettingKeys::ShowFullProcessPath, false);
    RandomSource::setShared(nullptr);
}

TEST(ViewSnapshots, CPUTab) {
    RandomSource::setShared(std::make_unique<vigil::test::ScriptedRandom>(0.5));
    // Variant 0 is normal mode, standard theme, no throttling and running; variant 1 is advanced,
    // Cyberpunk, throttling 12.7 and paused.
    for (int variant = 0; variant < 2; ++variant) {
        Settings::shared().setValue(SettingKeys::AdvancedMode, variant == 1);
        ThemeManager::shared().setCurrentTheme(variant == 1 ? AppTheme::Cyberpunk : AppTheme::Standard);
        StatsRig rig;
        fill(rig);
        rig.stats->setEClusterUsage(22);
        rig.stats->setPClusterUsage(48);
        rig.stats->setFanRPMs({2450.6});
        rig.stats->setThrottlingStatus(variant == 1 ? 12.7 : 0);
        rig.stats->setGpuTemperature(51.2);
        MonitorRig mon;
        processes(mon);
        mon.monitor->setIsPaused(variant == 1);
        CPUTabView tab(*rig.stats, *mon.monitor);
        vigil::test::saveSnapshot(&tab, variant == 1 ? "cpu_tab_advanced_cyberpunk" : "cpu_tab",
                                  QSize(320, tab.sizeHint().height()));
    }
    // Mode and theme are shared state, so both are reset after the loop.
    Settings::shared().setValue(SettingKeys::AdvancedMode, false);
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
    RandomSource::setShared(nullptr);
}
