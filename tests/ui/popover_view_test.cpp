/*
 * Gtest cases that each build a fresh Popover rig from popover_rig.h and drive the popover only
 * through its public accessors: clicking buttons, posting notifications through the default
 * NotificationCenter and writing Settings values, then reading back what the view exposes. The
 * Posts helper subscribes to five notification names while it lives, so a test can compare the
 * exact ordered names and payloads an action produced. Tests that need visibility, layout or
 * running animations call show() first, which spins the event loop for 30 ms; the rest work on the
 * hidden view. Settings and ThemeManager are shared singletons, so starting assertions such as the
 * Standard theme or a false path setting hold only when a test begins from those values.
 */
#include <algorithm>
// The popover's frame, header buttons, tabs, tour handling and app tray.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPaintEvent>
#include <QPointer>
#include <gtest/gtest.h>

#include "app/app_windows.h"
#include "core/notification_center.h"
#include "core/settings.h"
#include "services/PingService.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/AITabView.h"
#include "ui/BottomAppTray.h"
#include "ui/CPUTabView.h"
#include "ui/DiskTabView.h"
#include "ui/MemoryTabView.h"
#include "ui/NetworkTabView.h"
#include "ui/PopoverView.h"
#include "ui/TabBarButton.h"
#include "ui/kit/colors.h"
#include "ui/kit/text.h"
#include "ui/popover_rig.h"
#include "ui/snapshot_util.h"

using namespace vigil;

namespace {

// Records the named notifications posted while it lives.
struct Posts {
    // In posting order, each entry pairs the notification name with the info map it carried; tests
    // clear it between phases so each phase sees only its own action's posts.
    QList<QPair<QString, QVariantMap>> seen;
    // Passed as the context of every subscription made below, so the subscriptions belong to this
    // Posts instance rather than to any longer-lived object.
    QObject context;
    Posts() {
        // Only these five names are recorded; a post under any other name leaves seen unchanged,
        // so names() can equal an exact expected list even if the view posts other notifications
        // too.
        for (const QString& name : {Notifications::OpenDashboard, Notifications::StartTour, Notifications::OpenPopover,
                                    Notifications::ClosePopover, Notifications::TourUpdatePopoverTab})
            NotificationCenter::defaultCenter().addObserver(name, &context,
                                                            [this, name](const QVariantMap& info) { seen.append({name, info}); });
    }
    // Keeps order and duplicates, dropping only the payloads, so a test can compare against one
    // QStringList literal.
    QStringList names() const {
        QStringList out;
        for (const auto& p : seen) out << p.first;
        return out;
    }
};

using test::Popover;

}  // namespace

// Checks a hidden, freshly built popover: the fixed 320 by 620 size, the title, a real logo image,
// and that among the four header buttons only Settings carries a tooltip.
TEST(PopoverView, HeaderShowsTheLogoTitleAndFourButtons) {
    Popover p;
    EXPECT_EQ(p.view->size(), QSize(320, 620));
    EXPECT_EQ(p.view->titleLabel()->text(), QStringLiteral("Vigilometer"));
    // ASSERT stops the test if the pixmap is null, because the symbol check after it only means
    // something when the logo image actually loaded.
    ASSERT_NE(p.view->logoLabel()->pixmap().isNull(), true);
    EXPECT_TRUE(p.view->logoLabel()->property("symbol").toString().isEmpty());  // the logo, not the fallback
    EXPECT_EQ(p.view->tourButton()->text(), QStringLiteral("Tour"));
    EXPECT_EQ(p.view->settingsButton()->toolTip(), QStringLiteral("Settings"));
    EXPECT_TRUE(p.view->tourButton()->toolTip().isEmpty());
    EXPECT_TRUE(p.view->themeButton()->toolTip().isEmpty());
    EXPECT_TRUE(p.view->pathButton()->toolTip().isEmpty());
    // Tab 0 is selected before any interaction; TabButtonsChooseTheTabView shows this is the CPU
    // tab.
    EXPECT_EQ(p.view->selectedTab(), 0);
    EXPECT_EQ(p.view->appTray()->openDashboardButton()->toolTip(), QStringLiteral("Open Dashboard"));
}

// Settings posts one OpenDashboard with tab=Settings; Tour posts the same at once and StartTour
// only after a delay; the tray's dashboard button posts OpenDashboard with an empty map.
TEST(PopoverView, TourAndSettingsButtonsPostTheirNotifications) {
    Popover p;
    Posts posts;
    p.view->settingsButton()->click();
    ASSERT_EQ(posts.names(), QStringList({Notifications::OpenDashboard}));
    EXPECT_EQ(posts.seen[0].second, QVariantMap({{QStringLiteral("tab"), QStringLiteral("Settings")}}));

    posts.seen.clear();
    QElapsedTimer sinceClick;
    // Stays -1 if StartTour never arrives, in which case the waitUntil below fails first.
    qint64 startTourAfterMs = -1;
    // A separate context for this extra StartTour observer; the Posts instance also records
    // StartTour, so the same post is seen by both.
    QObject timing;
    NotificationCenter::defaultCenter().addObserver(Notifications::StartTour, &timing,
                                                    [&](const QVariantMap&) { startTourAfterMs = sinceClick.elapsed(); });
    // Started just before the click, so the elapsed value read inside the observer measures only
    // the delay from click to StartTour.
    sinceClick.start();
    p.view->tourButton()->click();
    // "OpenDashboard" at once, "StartTour" 0.3 s later.
    ASSERT_EQ(posts.names(), QStringList({Notifications::OpenDashboard}));
    EXPECT_EQ(posts.seen[0].second.value(QStringLiteral("tab")).toString(), QStringLiteral("Settings"));
    // Waits up to 3000 ms for the delayed post to arrive through the event loop; exactly two
    // entries are expected, OpenDashboard then StartTour.
    ASSERT_TRUE(test::waitUntil([&] { return posts.seen.size() == 2; }, 3000));
    EXPECT_EQ(posts.seen[1].first, Notifications::StartTour);
    EXPECT_TRUE(posts.seen[1].second.isEmpty());
    // 295 rather than 300 leaves a few milliseconds of timer slack for the 0.3 s delay; there is
    // no upper bound, so a slow machine does not fail here.
    EXPECT_GE(startTourAfterMs, 295);

    posts.seen.clear();
    // Unlike the Settings and Tour buttons, this post carries no tab key at all.
    p.view->appTray()->openDashboardButton()->click();
    ASSERT_EQ(posts.names(), QStringList({Notifications::OpenDashboard}));
    EXPECT_TRUE(posts.seen[0].second.isEmpty());
}

TEST(PopoverView, PathButtonFlipsTheSettingAndItsSymbol) {
    Popover p;
    auto& s = Settings::shared();
    EXPECT_FALSE(s.boolValue(SettingKeys::ShowFullProcessPath));
    EXPECT_EQ(p.view->pathButton()->property("symbol").toString(), QStringLiteral("list.bullet.rectangle.portrait"));
    // Rendered to pixels before the click, so the comparison after it checks the drawn image and
    // not only the symbol property.
    const QImage outline = p.view->pathButton()->icon().pixmap(14, 14).toImage();
    p.view->pathButton()->click();
    EXPECT_TRUE(s.boolValue(SettingKeys::ShowFullProcessPath));
    EXPECT_EQ(p.view->pathButton()->property("symbol").toString(), QStringLiteral("list.bullet.rectangle.portrait.fill"));
    // The two states must look different, not only carry different names.
    EXPECT_NE(p.view->pathButton()->icon().pixmap(14, 14).toImage(), outline);
    // A change made elsewhere shows too.
    s.setValue(SettingKeys::ShowFullProcessPath, false);
    // No click happens here, so the button must observe the setting itself rather than update only
    // on its own clicks.
    EXPECT_EQ(p.view->pathButton()->property("symbol").toString(), QStringLiteral("list.bullet.rectangle.portrait"));
}

// Five clicks walk the full cycle and must end back on Standard, writing each theme name to
// AppTheme and retinting the accent and background material on the way.
TEST(PopoverView, ThemeButtonCyclesThroughTheFiveThemesAndStoresEach) {
    Popover p;
    auto& themes = ThemeManager::shared();
    // Each theme and the accent the popover takes from it.
    const QList<QPair<QString, QString>> expected = {
        {"Cyberpunk", "#ff00f2ff"}, {"Nordic", "#ff87bfd1"}, {"Ink", "#d9ffffff"},
        {"Light", "#ff007aff"},     {"Standard", "#ff0a84ff"},
    };
    // The expected order is only valid from Standard: Cyberpunk, Nordic, Ink, Light, then Standard
    // again on the fifth click.
    ASSERT_EQ(themes.currentTheme().rawValue(), QStringLiteral("Standard"));
    for (const auto& [name, accent] : expected) {
        p.view->themeButton()->click();
        EXPECT_EQ(themes.currentTheme().rawValue(), name);
        EXPECT_EQ(Settings::shared().stringValue(SettingKeys::AppTheme), name);
        // HexArgb puts alpha first, so a theme whose accent differs only in transparency still
        // fails here; the theme name is streamed to identify the failing step.
        EXPECT_EQ(p.view->accentColor().name(QColor::HexArgb), accent) << name.toStdString();
        // The background's material index must follow the current theme after every click,
        // compared as an int.
        EXPECT_EQ(p.view->background()->material(), static_cast<int>(themes.currentTheme().backgroundMaterial()));
        // The popover stays dark under every theme, "Light" and "Ink" included.
        EXPECT_EQ(kit::colorScheme(p.view), kit::ColorScheme::Dark);
    }
}

// Checks the five tray buttons' icons and colours in order, that each click installs the matching
// tab view class, that a repeat click keeps the same view object, and that leaving and returning
// rebuilds AI with its sub-tab reset.
TEST(PopoverView, TabButtonsChooseTheTabView) {
    Popover p;
    p.show();
    ASSERT_EQ(p.tabs().size(), 5);
    const QStringList icons = {"cpu", "network", "externaldrive.fill", "memorychip", "sparkles"};
    // The last two buttons share purple, so only iconName tells the Memory button from the AI one.
    const QList<QColor> colours = {kit::blue(), kit::green(), kit::orange(), kit::purple(), kit::purple()};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.tabs()[i]->iconName(), icons[i]);
        EXPECT_EQ(p.tabs()[i]->color(), colours[i]);
    }
    EXPECT_TRUE(p.tabs()[0]->isSelectedTab());
    // qobject_cast yields nullptr for a view of another class, so these checks pin the view's type
    // and not just that some view exists.
    EXPECT_NE(qobject_cast<CPUTabView*>(p.view->currentTabView()), nullptr);

    p.tabs()[1]->click();
    EXPECT_EQ(p.view->selectedTab(), 1);
    EXPECT_NE(qobject_cast<NetworkTabView*>(p.view->currentTabView()), nullptr);
    p.tabs()[2]->click();
    EXPECT_NE(qobject_cast<DiskTabView*>(p.view->currentTabView()), nullptr);
    p.tabs()[3]->click();
    EXPECT_NE(qobject_cast<MemoryTabView*>(p.view->currentTabView()), nullptr);
    p.tabs()[4]->click();
    auto* ai = qobject_cast<AITabView*>(p.view->currentTabView());
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->selectedSubTab(), 0);
    // Sub-tab 2 serves as a marker: a rebuilt view would read 0 again.
    ai->setSelectedSubTab(2);
    // The same button again changes nothing.
    p.tabs()[4]->click();
    // Pointer equality proves the same AITabView instance survived the repeat click.
    EXPECT_EQ(p.view->currentTabView(), ai);
    // Coming back to the tab builds it afresh.
    p.tabs()[3]->click();
    p.tabs()[4]->click();
    ai = qobject_cast<AITabView*>(p.view->currentTabView());
    ASSERT_NE(ai, nullptr);
    // Back to 0 after going through Memory, so this is a new instance and the marker set on the
    // old one is gone.
    EXPECT_EQ(ai->selectedSubTab(), 0);
    // Only the last-clicked button reports itself selected.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.tabs()[i]->isSelectedTab(), i == 4);
}

// Posts TourUpdatePopoverTab directly: dropped while hidden; once shown, only an int under the
// tabIndex key moves the selection.
TEST(PopoverView, TourTabUpdatesApplyOnlyWhileThePopoverIsShown) {
    Popover p;
    auto& center = NotificationCenter::defaultCenter();
    // Before show() the window is hidden, so this update is dropped and tab 0 remains.
    center.post(Notifications::TourUpdatePopoverTab, {{QStringLiteral("tabIndex"), 3}});
    EXPECT_EQ(p.view->selectedTab(), 0);  // popover hidden

    p.show();
    center.post(Notifications::TourUpdatePopoverTab, {{QStringLiteral("tabIndex"), 3}});
    EXPECT_EQ(p.view->selectedTab(), 3);
    EXPECT_NE(qobject_cast<MemoryTabView*>(p.view->currentTabView()), nullptr);

    // A string "1" under the right key, an int under the wrong key and an empty map are all
    // ignored, leaving 3 from the previous post.
    center.post(Notifications::TourUpdatePopoverTab, {{QStringLiteral("tabIndex"), QStringLiteral("1")}});
    center.post(Notifications::TourUpdatePopoverTab, {{QStringLiteral("tab"), 1}});
    center.post(Notifications::TourUpdatePopoverTab, {});
    EXPECT_EQ(p.view->selectedTab(), 3);

    // An index past the tabs empties the area and leaves no button selected.
    center.post(Notifications::TourUpdatePopoverTab, {{QStringLiteral("tabIndex"), 7}});
    // The index is stored as given, not clamped to the five tabs, so selectedTab reports 7.
    EXPECT_EQ(p.view->selectedTab(), 7);
    EXPECT_TRUE(p.view->currentTabView()->property("emptyTab").toBool());
    for (TabBarButton* b : p.tabs()) EXPECT_FALSE(b->isSelectedTab());
    // An ordinary click recovers from the out-of-range state.
    p.tabs()[0]->click();
    EXPECT_EQ(p.view->selectedTab(), 0);
}

// highlightedInTour depends only on its four inputs; the table shows it true only when the tour is
// shown, the step is 5 and the button index equals the selected tab.
TEST(TabBarButton, TourRingMarksOnlyTheSelectedTabAtThePopoverStep) {
    struct Case {
        bool show;
        int step;
        int selected;
        int index;
        bool highlighted;
    };
    // Each false row changes one input from a true case: another button, step 4, tour off, step 6;
    // the last row checks that index 0 can be highlighted too.
    const Case cases[] = {
        {true, 5, 2, 2, true}, {true, 5, 2, 3, false}, {true, 4, 2, 2, false},
        {false, 5, 2, 2, false}, {true, 6, 1, 1, false}, {true, 5, 0, 0, true},
    };
    // The inputs are streamed on failure so the failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(TabBarButton::highlightedInTour(c.show, c.step, c.selected, c.index), c.highlighted)
            << c.show << " " << c.step << " " << c.selected << " " << c.index;

    Popover p;
    p.show();
    auto& s = Settings::shared();
    // The tab is chosen before the tour settings are written, so the ring here must follow the
    // Settings writes and not only a tab change.
    p.view->setSelectedTab(2);
    s.setValue(SettingKeys::ShowOnboardingTour, true);
    s.setValue(SettingKeys::OnboardingTourStep, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.tabs()[i]->isHighlightedInTour(), i == 2) << i;
        EXPECT_EQ(p.tabs()[i]->pulsate(), i == 2) << i;
    }
    // Whatever phase the pulse is in when sampled, the scale stays within 0.95 to 1.08; a button
    // that is not pulsing stays at exactly 1.0.
    const double scale = p.tabs()[2]->ringScale();
    EXPECT_GE(scale, 0.95);
    EXPECT_LE(scale, 1.08);
    EXPECT_EQ(p.tabs()[1]->ringScale(), 1.0);
    // Width 320 matches the popover's fixed width; the height is the tray's own.
    test::saveSnapshot(p.view->appTray(), QStringLiteral("app_tray_tour_ring"), QSize(320, p.view->appTray()->height()));

    // The tour moves to the Memory tab: the Disk ring stops, the Memory ring pulses.
    p.view->setSelectedTab(3);
    // setSelectedTab alone moves the ring, with no Settings write.
    EXPECT_FALSE(p.tabs()[2]->pulsate());
    EXPECT_FALSE(p.tabs()[2]->isHighlightedInTour());
    EXPECT_TRUE(p.tabs()[3]->pulsate());

    // Another step: no ring anywhere.
    s.setValue(SettingKeys::OnboardingTourStep, 4);
    // Step 4 clears every ring, and every ringScale falls back to exactly 1.0.
    for (TabBarButton* b : p.tabs()) {
        EXPECT_FALSE(b->isHighlightedInTour());
        EXPECT_FALSE(b->pulsate());
        EXPECT_EQ(b->ringScale(), 1.0);
    }
}

// pulsate only says the button should pulse; isPulseAnimating says the ring really ticks, which
// also needs the tour shown and the window visible.
TEST(TabBarButton, TourRingTicksOnlyWhileItIsDrawn) {
    Popover p;
    p.show();
    auto& s = Settings::shared();
    p.view->setSelectedTab(1);
    s.setValue(SettingKeys::ShowOnboardingTour, true);
    s.setValue(SettingKeys::OnboardingTourStep, 5);
    TabBarButton* network = p.tabs()[1];
    ASSERT_TRUE(network->pulsate());
    EXPECT_TRUE(network->isPulseAnimating());

    // The tour is skipped at this step: the ring goes, the phase is kept but no
    // longer ticks.
    s.setValue(SettingKeys::ShowOnboardingTour, false);
    // pulsate stays true, so the phase is kept, while the drawn ring returns to scale 1.0.
    EXPECT_TRUE(network->pulsate());
    EXPECT_EQ(network->ringScale(), 1.0);
    EXPECT_FALSE(network->isPulseAnimating());
    s.setValue(SettingKeys::ShowOnboardingTour, true);
    // Turning the tour back on resumes ticking with no tab change.
    EXPECT_TRUE(network->isPulseAnimating());

    // A closed popover draws no ring either.
    p.window.hide();
    // Hiding the window stops ticking even with the tour on and step 5.
    EXPECT_FALSE(network->isPulseAnimating());
    p.window.show();
    // The 30 ms spin lets the show take effect before checking that ticking resumed.
    test::spinFor(30);
    EXPECT_TRUE(network->isPulseAnimating());
    // Every other button stays idle; only the selected Network button animates.
    for (TabBarButton* b : p.tabs()) {
        if (b == network) continue;
        EXPECT_FALSE(b->isPulseAnimating());
    }
}

// The launcher row is refreshed every 2 s and the busiest processes change
// places often: their buttons stay put, and with no icon changing nothing in
// the popover is drawn again.
TEST(BottomAppTray, ANewOrderOfTheSameLooksMovesAndPaintsNothing) {
    Popover p;
    p.show();
    BottomAppTray* tray = p.view->appTray();
    QList<BottomAppTray::LauncherEntry> entries;
    for (int i = 0; i < 5; ++i)
        entries << BottomAppTray::LauncherEntry{300 + i, QStringLiteral("app%1").arg(i), QStringLiteral("/opt/app%1").arg(i), {}};
    // The 50 ms spin lets layout and the first paint settle before the button geometries are
    // recorded.
    tray->setProcesses(entries);
    test::spinFor(50);
    QList<QRect> places;
    for (QAbstractButton* b : tray->launcherButtons()) places << b->geometry();

    // Paint events under the launcher row (the popover is see-through, so
    // a button drawn again draws what lies beneath it too), and moves.
    struct Watch : QObject {
        QWidget* row = nullptr;
        int paints = 0, moves = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Move) ++moves;
            if (e->type() != QEvent::Paint || !o->isWidgetType()) return false;
            auto* w = static_cast<QWidget*>(o);
            // The paint rect is in the painted widget's own coordinates; mapping its top-left into
            // the window puts it in the same space as the row rectangle below.
            const QRect painted(w->mapTo(w->window(), static_cast<QPaintEvent*>(e)->rect().topLeft()),
                                static_cast<QPaintEvent*>(e)->rect().size());
            // The row's rectangle is recomputed in window coordinates on each event, and any
            // overlap counts as one paint.
            if (painted.intersects(QRect(row->mapTo(row->window(), QPoint(0, 0)), row->size()))) ++paints;
            return false;
        }
    } watch;
    watch.row = tray->launcherButtons()[0]->parentWidget();
    // Installed on the application so events sent to every object are seen, including widgets
    // beneath the tray.
    qApp->installEventFilter(&watch);
    // Reversing changes only the order; no entry's look changes.
    std::reverse(entries.begin(), entries.end());
    entries[4].pid = 777;  // a new process, drawn with the same generic symbol
    tray->setProcesses(entries);
    test::spinFor(50);
    // Removed before asserting so nothing after the update is counted.
    qApp->removeEventFilter(&watch);

    // Zero moves and zero paints show the buttons take their new processes where they stand and
    // that an unchanged look triggers no repaint.
    EXPECT_EQ(watch.moves, 0);
    EXPECT_EQ(watch.paints, 0);
    ASSERT_EQ(tray->launcherButtons().size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tray->launcherButtons()[i]->geometry(), places[i]);
    // Button 0 now carries app4, the first entry after reversal, and button 4 the new pid 777.
    EXPECT_EQ(tray->launcherButtons()[0]->accessibleName(), QStringLiteral("app4"));
    EXPECT_EQ(tray->launcherButtons()[4]->property("pid").toInt(), 777);
}

// Checks the cap of five buttons, button reuse across updates, shrinking and clearing, and that a
// process name is shown as plain text.
TEST(BottomAppTray, LauncherShowsTheFirstFiveProcesses) {
    Popover p;
    BottomAppTray* tray = p.view->appTray();
    EXPECT_TRUE(tray->launcherButtons().isEmpty());

    QList<BottomAppTray::LauncherEntry> entries;
    for (int i = 0; i < 7; ++i)
        entries << BottomAppTray::LauncherEntry{100 + i, QStringLiteral("proc%1").arg(i), QStringLiteral("/usr/bin/proc%1").arg(i), {}};
    // Three entries give three buttons; the next call passes seven and gets five, with proc5 and
    // proc6 dropped.
    tray->setProcesses(entries.mid(0, 3));
    ASSERT_EQ(tray->launcherButtons().size(), 3);
    EXPECT_EQ(tray->launcherButtons()[0]->toolTip(), QStringLiteral("Open proc0"));
    tray->setProcesses(entries);
    ASSERT_EQ(tray->launcherButtons().size(), 5);
    EXPECT_EQ(tray->launcherButtons()[4]->toolTip(), QStringLiteral("Open proc4"));
    // The same list again keeps the buttons; so does a change in the first
    // five: each button takes its new process where it stands.
    QPointer<QAbstractButton> first = tray->launcherButtons()[0];
    tray->setProcesses(entries);
    EXPECT_EQ(tray->launcherButtons()[0], first.data());
    // Entry 6 lies outside the first five, so changing it must not rebuild any button.
    entries[6].name = QStringLiteral("beyond the five");
    tray->setProcesses(entries);
    EXPECT_EQ(tray->launcherButtons()[0], first.data());
    // Entry 2 becomes a new process and entries 0 and 1 swap; button 0 must stay the same object,
    // now holding proc1 with pid 101.
    entries[2].pid = 999;
    entries[2].name = QStringLiteral("newcomer");
    std::swap(entries[0], entries[1]);
    tray->setProcesses(entries);
    test::spinFor(10);
    ASSERT_FALSE(first.isNull());
    ASSERT_EQ(tray->launcherButtons().size(), 5);
    EXPECT_EQ(tray->launcherButtons()[0], first.data());
    EXPECT_EQ(tray->launcherButtons()[0]->toolTip(), QStringLiteral("Open proc1"));
    EXPECT_EQ(tray->launcherButtons()[0]->property("pid").toInt(), 101);
    EXPECT_EQ(tray->launcherButtons()[1]->accessibleName(), QStringLiteral("proc0"));
    EXPECT_EQ(tray->launcherButtons()[2]->property("pid").toInt(), 999);
    EXPECT_EQ(tray->launcherButtons()[2]->toolTip(), QStringLiteral("Open newcomer"));
    // The path stays /usr/bin/proc2 because only the pid and name of that entry were changed.
    EXPECT_EQ(tray->launcherButtons()[2]->property("fullPath").toString(), QStringLiteral("/usr/bin/proc2"));
    // Shrinking to two keeps the first button; the empty list then removes them all.
    tray->setProcesses(entries.mid(0, 2));
    ASSERT_EQ(tray->launcherButtons().size(), 2);
    EXPECT_EQ(tray->launcherButtons()[0], first.data());
    tray->setProcesses({});
    EXPECT_TRUE(tray->launcherButtons().isEmpty());

    // A process name that looks like markup is shown as it stands.
    tray->setProcesses({BottomAppTray::LauncherEntry{200, QStringLiteral("<b>x</b>"), QStringLiteral("/tmp/x"), {}}});
    ASSERT_EQ(tray->launcherButtons().size(), 1);
    // The readable help text keeps the brackets, while the raw tooltip must not contain "<b>".
    EXPECT_EQ(kit::helpText(tray->launcherButtons()[0]), QStringLiteral("Open <b>x</b>"));
    EXPECT_FALSE(tray->launcherButtons()[0]->toolTip().contains(QLatin1String("<b>")));
    EXPECT_EQ(kit::helpText(tray->openDashboardButton()), QStringLiteral("Open Dashboard"));
}
