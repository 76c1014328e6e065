/*
 * Exercises the CPU tab and its core graph: the static text formatters are checked directly, then
 * views are built over a StatsRig's stats provider and a MonitorRig's process monitor. In those
 * tests, rig setters or publish calls change the data, settle() runs the event loop, and the
 * exposed child widgets are inspected. Some tests change the process-wide Settings and
 * ThemeManager singletons, and the advanced-mode tests switch AdvancedMode back off before
 * returning. The last test mounts the tab in a PopoverView to check wheel scrolling.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/settings.h"
#include "services/ThemeManager.h"
#include "ui/CPUTabView.h"
#include "ui/PopoverView.h"
#include "ui/CoreUsageGraphView.h"
#include "ui/ProcessRow.h"
#include "ui/SparklineView.h"
#include "ui/ui_fixtures.h"

using namespace vigil;
using namespace vigil::kit;
using vigil::test::MonitorRig;
using vigil::test::StatsRig;

namespace {
// Drains pending events once so reactions to rig setters, setting changes and theme switches reach
// the widgets before the next expectation.
void settle() { QCoreApplication::processEvents(); }
// NaN and infinity model unusable sensor readings; the formatters render them as dashes.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(CPUTab, FixedAndDerivedTexts) {
    // Temperatures are truncated, not rounded: 47.8 gives 47°, and NaN gives --° while the
    // frequency part stays fixed.
    EXPECT_EQ(CPUTabView::headerText(0), QStringLiteral("1.89 GHz, 0°"));
    EXPECT_EQ(CPUTabView::headerText(47.8), QStringLiteral("1.89 GHz, 47°"));
    EXPECT_EQ(CPUTabView::headerText(kNaN), QStringLiteral("1.89 GHz, --°"));
    // A 50% usage is shown as 30% user and 20% system; zero usage gives 0%.
    EXPECT_EQ(CPUTabView::userShareText(50), QStringLiteral("30%"));
    EXPECT_EQ(CPUTabView::systemShareText(50), QStringLiteral("20%"));
    EXPECT_EQ(CPUTabView::userShareText(0), QStringLiteral("0%"));
    // Only the first fan reading is shown, truncated: {950.7, 2000} gives 950 RPM, an empty list
    // gives 0 and infinity gives dashes.
    EXPECT_EQ(CPUTabView::fanText({}), QStringLiteral("0 RPM"));
    EXPECT_EQ(CPUTabView::fanText({950.7, 2000}), QStringLiteral("950 RPM"));
    EXPECT_EQ(CPUTabView::fanText({kInf}), QStringLiteral("-- RPM"));
    EXPECT_EQ(CPUTabView::throttlingText(12.7), QStringLiteral("12%"));
    // An out-of-range value such as 1e30 is rendered as dashes instead of a huge number.
    EXPECT_EQ(CPUTabView::throttlingText(1e30), QStringLiteral("--%"));
    EXPECT_EQ(CPUTabView::gpuTemperatureText(55.9), QStringLiteral("55°"));
    // The second argument is the own pid; pid 1 and the own pid cannot be frozen, while pid 2 can.
    EXPECT_FALSE(CPUTabView::canFreeze(1, 999));
    EXPECT_FALSE(CPUTabView::canFreeze(999, 999));
    EXPECT_TRUE(CPUTabView::canFreeze(2, 999));
}

TEST(CPUTab, WidgetTreeFollowsTelemetryAndAdvancedMode) {
    // AdvancedMode lives in the shared settings, so it is forced off first and switched off again
    // at the end.
    Settings::shared().setValue(SettingKeys::AdvancedMode, false);
    StatsRig rig;
    MonitorRig mon;
    CPUTabView tab(*rig.stats, *mon.monitor);
    EXPECT_EQ(tab.header()->text(), QStringLiteral("1.89 GHz, 0°"));
    EXPECT_TRUE(tab.advancedBox()->isHidden());
    EXPECT_TRUE(tab.pausedNote()->isHidden());
    EXPECT_TRUE(tab.processRows()->rows().isEmpty());

    rig.stats->setCpuUsage(50);
    rig.stats->setSocTemperature(47.8);
    rig.stats->setCpuHistory(QList<double>(60, 50.0));
    settle();
    EXPECT_EQ(tab.userShare()->text(), QStringLiteral("30%"));
    EXPECT_EQ(tab.systemShare()->text(), QStringLiteral("20%"));
    EXPECT_EQ(tab.header()->text(), QStringLiteral("1.89 GHz, 47°"));
    EXPECT_EQ(tab.sparkline()->data().size(), 60);

    // Advanced figures do not redraw the tab while the box is hidden.
    const int before = tab.refreshCount();
    // Throttling belongs to the advanced box; while the box is hidden its change must not bump
    // refreshCount.
    rig.stats->setThrottlingStatus(3);
    settle();
    EXPECT_EQ(tab.refreshCount(), before);

    Settings::shared().setValue(SettingKeys::AdvancedMode, true);
    rig.stats->setFanRPMs({950.7});
    rig.stats->setThrottlingStatus(0);
    rig.stats->setGpuTemperature(kNaN);
    settle();
    EXPECT_FALSE(tab.advancedBox()->isHidden());
    EXPECT_EQ(tab.fanValue()->text(), QStringLiteral("950 RPM"));
    EXPECT_EQ(tab.throttlingValue()->text(), QStringLiteral("0%"));
    // Zero throttling uses the primary label colour, while a nonzero value such as 12.7 turns it
    // red.
    EXPECT_EQ(tab.throttlingValue()->color(), primaryLabel());
    EXPECT_EQ(tab.gpuTempValue()->text(), QStringLiteral("--°"));
    rig.stats->setThrottlingStatus(12.7);
    settle();
    EXPECT_EQ(tab.throttlingValue()->text(), QStringLiteral("12%"));
    EXPECT_EQ(tab.throttlingValue()->color(), red());
    Settings::shared().setValue(SettingKeys::AdvancedMode, false);
}

TEST(CPUTab, GraphicsPanelIsFixed) {
    StatsRig rig;
    MonitorRig mon;
    CPUTabView tab(*rig.stats, *mon.monitor);
    // The four graphics rings show constant fractions, width and flat caps, with no input from the
    // stats rig.
    ASSERT_EQ(tab.gpuRings().size(), 4);
    const double fractions[] = {0.11, 0.07, 1.0, 0.34};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(tab.gpuRings()[i]->fraction(), fractions[i]);
        EXPECT_EQ(tab.gpuRings()[i]->width(), 50);
        EXPECT_FALSE(tab.gpuRings()[i]->roundCaps());
    }
}

TEST(CPUTab, ProcessRowsFreezeButtonsAndPause) {
    StatsRig rig;
    MonitorRig mon;
    // Six processes are published in descending CPU order, and the tab lists only the first four.
    mon.publish({{1, 50, "/sbin/init"}, {2, 40, "kthreadd"}, {4242, 30, "/usr/bin/vigilometer"}, {300, 20, "/usr/bin/node"},
                 {301, 10, "/bin/a"}, {302, 5, "/bin/b"}});
    CPUTabView tab(*rig.stats, *mon.monitor);
    // The own pid arrives after construction, so refresh() rebuilds the rows for the freeze rule
    // to also exclude pid 4242.
    tab.setOwnPid(4242);
    tab.refresh();
    ASSERT_EQ(tab.processRows()->rows().size(), 4);
    // Rows built before the own pid was known were rebuilt in place with the new rule.
    EXPECT_FALSE(tab.processRow(0)->hasFreezeButton());  // pid 1
    EXPECT_TRUE(tab.processRow(1)->hasFreezeButton());   // pid 2
    EXPECT_FALSE(tab.processRow(2)->hasFreezeButton());  // own pid
    EXPECT_TRUE(tab.processRow(3)->hasFreezeButton());
    EXPECT_EQ(tab.processRow(3)->value(), QStringLiteral("20.0%"));
    // Only the last path component of /usr/bin/node is shown.
    EXPECT_EQ(tab.processRow(3)->name(), QStringLiteral("node"));
    EXPECT_EQ(helpText(tab.processRow(3)),
              "Click the freeze icon to suspend this process's execution thread and release CPU resources, or "
              "double-click to view path detail.");

    ProcessRow* nodeRow = tab.processRow(3);
    // Clicking freeze asks the monitor to stop pid 300 at once, but the label keeps the old value
    // until the monitor publishes again.
    nodeRow->freezeButton()->click();
    EXPECT_EQ(mon.stopped, (QList<qint32>{300}));
    EXPECT_EQ(nodeRow->valueLabel()->text(), QStringLiteral("20.0%"));  // shown from the next tick
    // With node now the only process, the same row object moves to index 0 and shows FROZEN with a
    // blue name.
    mon.publish({{300, 20, "/usr/bin/node"}});
    settle();
    EXPECT_EQ(tab.processRow(0), nodeRow);
    EXPECT_EQ(nodeRow->valueLabel()->text(), QStringLiteral("FROZEN"));
    EXPECT_EQ(nodeRow->nameLabel()->color(), blue());

    mon.monitor->setIsPaused(true);
    settle();
    EXPECT_FALSE(tab.pausedNote()->isHidden());
    EXPECT_EQ(tab.pausedNote()->text(), QStringLiteral("(Paused for interaction)"));
}

TEST(CPUTab, ThemeColoursTheAccents) {
    StatsRig rig;
    MonitorRig mon;
    CPUTabView tab(*rig.stats, *mon.monitor);
    // The theme accent colours the CPU title, sparkline and processes title; the core graph's
    // efficiency dot takes the secondary accent.
    EXPECT_EQ(tab.cpuTitle()->color(), AppTheme(AppTheme::Standard).accentColor());
    ThemeManager::shared().setCurrentTheme(AppTheme::Cyberpunk);
    settle();
    EXPECT_EQ(tab.cpuTitle()->color(), srgb(0.0, 0.95, 1.0));
    EXPECT_EQ(tab.sparkline()->color(), srgb(0.0, 0.95, 1.0));
    EXPECT_EQ(tab.processesTitle()->color(), srgb(0.0, 0.95, 1.0));
    EXPECT_EQ(tab.coreGraph()->efficiencyDot()->color(), AppTheme(AppTheme::Cyberpunk).secondaryAccent());
}

TEST(CoreGraph, RandomFillsWithinRangesRedrawnOnClusterOrThemeChanges) {
    StatsRig rig;
    CoreUsageGraphView graph(*rig.stats);
    // Eleven rings: the first four get random fills in [0.1, 0.9], the other seven in [0.05, 0.4].
    ASSERT_EQ(graph.rings().size(), 11);
    auto fills = [&] {
        QList<double> out;
        for (auto* r : graph.rings()) out << r->fraction();
        return out;
    };
    const QList<double> first = fills();
    for (int i = 0; i < 11; ++i) {
        if (i < 4) {
            EXPECT_GE(first[i], 0.1);
            EXPECT_LE(first[i], 0.9);
        } else {
            EXPECT_GE(first[i], 0.05);
            EXPECT_LE(first[i], 0.4);
        }
    }
    const int start = graph.refreshCount();
    // Overall CPU usage is not an input of the graph, so neither the refresh count nor the fills
    // change.
    rig.stats->setCpuUsage(70);  // not read by the graph
    settle();
    EXPECT_EQ(graph.refreshCount(), start);
    EXPECT_EQ(fills(), first);

    // An efficiency-cluster change triggers exactly one refresh, which draws new random fills and
    // shows 33%.
    rig.stats->setEClusterUsage(33.4);
    settle();
    EXPECT_EQ(graph.refreshCount(), start + 1);
    EXPECT_NE(fills(), first);
    EXPECT_EQ(graph.efficiencyValue()->text(), QStringLiteral("33%"));

    // A theme switch is the other refresh trigger; ring 5, in the second group, takes the Nordic
    // colour.
    ThemeManager::shared().setCurrentTheme(AppTheme::Nordic);
    settle();
    EXPECT_EQ(graph.refreshCount(), start + 2);
    EXPECT_EQ(graph.rings()[5]->arcColor(), srgb(0.53, 0.75, 0.82));
}

TEST(TabViews, NullServicesLeaveTheViewsEmpty) {
    // The casts give nullptr a concrete pointer type so the null-accepting constructors are
    // chosen.
    CPUTabView cpu(static_cast<SystemStatsProvider*>(nullptr), nullptr);
    CoreUsageGraphView graph(static_cast<SystemStatsProvider*>(nullptr));
    EXPECT_TRUE(cpu.processRows()->rows().isEmpty());
    EXPECT_TRUE(cpu.header()->text().isEmpty());
    // grab() paints the tab offscreen, so painting without services is exercised too.
    cpu.grab();
}

TEST(CPUTab, TallTabScrollsWithTheWheelInThePopover) {
    // Advanced mode adds the extra box, making the tab taller than the popover's scroll area.
    Settings::shared().setValue(SettingKeys::AdvancedMode, true);
    StatsRig rig;
    MonitorRig mon;
    mon.publish({{300, 20, "/usr/bin/node"}, {301, 10, "/bin/a"}, {302, 5, "/bin/b"}, {303, 1, "/bin/c"}});
    PopoverView view(rig.stats.get(), mon.monitor.get(), nullptr, nullptr);
    // WA_DontShowOnScreen lets show() lay out and size the popover without mapping a visible
    // window.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    settle();
    auto* area = view.findChild<QScrollArea*>(QStringLiteral("tabArea"));
    ASSERT_NE(area, nullptr);
    auto* tab = qobject_cast<CPUTabView*>(area->widget());
    ASSERT_NE(tab, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    // No scroll indicators, but the content is taller than the area.
    EXPECT_FALSE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);

    // A wheel turn over a label deep inside the tab, delivered the way the
    // window system delivers it (so it travels up to the scroll area).
    QWidget* target = tab->processesTitle();
    const QPointF local(2, 2);
    // A y angle delta of -120 is one notch toward the user, which scrolls the content down.
    QWheelEvent down(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // Marking the event spontaneous lets QApplication::notify pass it up the parent chain when the
    // label ignores it, as with real input.
    QSpontaneKeyEvent::setSpontaneous(&down);
    qApp->notify(target, &down);
    settle();
    EXPECT_GT(bar->value(), 0);
    // The tab's origin now lies above the viewport's top edge, so the content really moved.
    EXPECT_LT(tab->mapTo(area->viewport(), QPoint(0, 0)).y(), 0);
    Settings::shared().setValue(SettingKeys::AdvancedMode, false);
}
