// The delegate's launch, status-item clicks, notifications and windows, with a
// status item that stands in for the tray.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QCursor>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/VigilometerApp.h"
#include "services/PresetManager.h"
#include "services/SystemStatsProvider.h"
#include "app/app_windows.h"
#include "app/status_item.h"
#include "core/notification_center.h"
#include "core/settings.h"
#include "support/fake_command_runner.h"
#include "support/launched_app.h"
#include "support/test_env.h"
#include "ui/PopoverView.h"
#include "ui/MenuBarView.h"
#include "ui/SettingsView.h"
#include "ui/TabBarButton.h"
#include "ui/snapshot_util.h"
#include "ui/tour_popover_step.h"

using namespace vigil;

TEST(AppDelegate, SquareTraySlotsGetTheLoadRingInsteadOfTheSqueezedLabel) {
    test::LaunchedApp app;
    QWidget& label = *app.delegate->statusLabel();
    app.delegate->stats()->setCpuUsage(100.0);
    qobject_cast<MenuBarView*>(&label)->refresh();

    // A slot as wide as the label, or one not known yet, takes the whole label.
    EXPECT_EQ(AppDelegate::statusImage(&label, QSize(70, 22)).deviceIndependentSize().toSize(), QSize(70, 22));
    EXPECT_EQ(AppDelegate::statusImage(&label, QSize()).deviceIndependentSize().toSize(), QSize(70, 22));

    // A square slot gets a square image with the ring drawn across most of it.
    const QPixmap square = AppDelegate::statusImage(&label, QSize(22, 22));
    EXPECT_EQ(square.deviceIndependentSize().toSize(), QSize(22, 22));
    const QImage img = square.toImage();
    int left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 64) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, 0) << "nothing was drawn";
    EXPECT_GE(right - left + 1, img.width() * 3 / 4);
    square.save(test::snapshotDir() + QStringLiteral("/status_item_square.png"));
}

TEST(AppDelegate, LaunchOpensTheDashboardOnAIHardwareWithThePopoverClosed) {
    test::LaunchedApp app;
    DashboardWindow* window = app.delegate->dashboardWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vigilometer Dashboard"));
    EXPECT_EQ(window->size(), QSize(960, 700));
    ASSERT_NE(app.dashboardView(), nullptr);
    EXPECT_EQ(app.dashboardView()->selectedSidebarItem(), QStringLiteral("AI Hardware"));

    ASSERT_NE(app.delegate->popover(), nullptr);
    EXPECT_FALSE(app.delegate->isPopoverShown());
    EXPECT_EQ(app.delegate->popover()->size(), QSize(320, 620));
    EXPECT_NE(qobject_cast<PopoverView*>(app.delegate->popover()->content()), nullptr);
    EXPECT_FALSE(app.delegate->hasEventMonitor());

    // The services the delegate owns or takes.
    EXPECT_NE(app.delegate->stats(), nullptr);

    // The label went into the status item as a 70 x 22 image with its tooltip.
    ASSERT_GE(app.item->imageCount, 1);
    EXPECT_EQ(app.item->lastImage.deviceIndependentSize().toSize(), QSize(70, 22));
    EXPECT_TRUE(app.item->toolTip.startsWith(QLatin1String("Vigilometer\nCPU ")));
    app.item->lastImage.save(test::snapshotDir() + QStringLiteral("/status_item.png"));
    // A new sample re-renders the label: one evaluation, one image.
    auto* label = qobject_cast<MenuBarView*>(app.delegate->statusLabel());
    ASSERT_NE(label, nullptr);
    const int before = app.item->imageCount;
    const int evaluationsBefore = label->refreshCount();
    app.delegate->stats()->setCpuUsage(app.delegate->stats()->cpuUsage() + 37.0);
    app.delegate->stats()->setSocTemperature(app.delegate->stats()->socTemperature() + 3.0);
    ASSERT_TRUE(test::waitUntil([&] { return app.item->imageCount > before; }, 1000));
    test::spinFor(50);
    EXPECT_EQ(app.item->imageCount, before + 1);
    EXPECT_EQ(label->refreshCount(), evaluationsBefore + 1);
    EXPECT_TRUE(app.item->toolTip.contains(QString::number(app.delegate->stats()->cpuUsage(), 'f', 0) + "%"));

    auto& center = NotificationCenter::defaultCenter();
    for (const QString& name : {Notifications::OpenDashboard, Notifications::OpenPopover, Notifications::ClosePopover})
        EXPECT_GE(center.observerCount(name), 1) << name.toStdString();

    test::saveSnapshot(window, QStringLiteral("dashboard_at_launch"), QSize(960, 700));
}

TEST(AppDelegate, LeftClickTogglesThePopoverAndItsActivationMonitor) {
    test::LaunchedApp app;
    PopoverWindow* popover = app.delegate->popover();
    QWidget* viewBefore = popover->content();

    emit app.item->leftMouseUp();
    EXPECT_TRUE(app.delegate->isPopoverShown());
    EXPECT_TRUE(app.delegate->hasEventMonitor());
    // Under the item: centred on it, just below it.
    EXPECT_EQ(popover->pos(), PopoverWindow::placementFor(QRect(600, 0, 70, 22), popover->screen()->availableGeometry()));

    emit app.item->leftMouseUp();
    EXPECT_FALSE(app.delegate->isPopoverShown());
    EXPECT_FALSE(app.delegate->hasEventMonitor());

    // Reopening shows the same view, not a rebuilt one.
    app.delegate->togglePopover();
    EXPECT_TRUE(app.delegate->isPopoverShown());
    EXPECT_EQ(popover->content(), viewBefore);
}

TEST(AppDelegate, LosingActivationClosesThePopoverButNotWhileHidden) {
    test::LaunchedApp app;
    app.delegate->togglePopover();
    ASSERT_TRUE(app.delegate->isPopoverShown());
    // A click in the dashboard keeps the application active.
    app.delegate->handleApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(app.delegate->isPopoverShown());
    // A click in another application.
    app.delegate->handleApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(app.delegate->isPopoverShown());
    EXPECT_FALSE(app.delegate->hasEventMonitor());
    // No monitor while hidden: nothing happens.
    app.delegate->handleApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(app.delegate->isPopoverShown());
}

TEST(AppDelegate, RightClickShowsTheThreeItemMenuAndLeavesThePopoverAlone) {
    test::LaunchedApp app;
    emit app.item->rightMouseUp();
    ASSERT_EQ(app.item->shownMenus.size(), 1);
    QMenu* menu = app.item->shownMenus.first();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Settings..."));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Quit Vigilometer"));
    EXPECT_EQ(actions[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_FALSE(app.delegate->isPopoverShown());

    // "Settings..." replaces the open dashboard with a new one on "AI Hardware".
    QPointer<DashboardWindow> first = app.delegate->dashboardWindow();
    QPointer<QWidget> firstView = first->content();
    app.dashboardView()->setSelectedSidebarItem(QStringLiteral("Memory"));
    actions[0]->trigger();
    ASSERT_NE(app.delegate->dashboardWindow(), nullptr);
    EXPECT_NE(app.delegate->dashboardWindow(), first.data());
    EXPECT_EQ(app.dashboardView()->selectedSidebarItem(), QStringLiteral("AI Hardware"));
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(firstView.isNull());

    // After the menu a left click toggles the popover again.
    emit app.item->leftMouseUp();
    EXPECT_TRUE(app.delegate->isPopoverShown());
}

TEST(AppDelegate, OpenDashboardClosesThePopoverAndChoosesThePage) {
    test::LaunchedApp app;
    app.delegate->togglePopover();
    ASSERT_TRUE(app.delegate->isPopoverShown());
    auto& center = NotificationCenter::defaultCenter();
    center.post(Notifications::OpenDashboard, {{QStringLiteral("tab"), QStringLiteral("Settings")}});
    // Handled before the post returns.
    EXPECT_FALSE(app.delegate->isPopoverShown());
    EXPECT_FALSE(app.delegate->hasEventMonitor());
    EXPECT_EQ(app.dashboardView()->selectedSidebarItem(), QStringLiteral("Settings"));

    struct Case {
        QVariantMap info;
        QString page;
    };
    const Case cases[] = {
        {{}, QStringLiteral("AI Hardware")},
        {{{QStringLiteral("tab"), QStringLiteral("AI Monitor")}}, QStringLiteral("AI Hardware")},
        {{{QStringLiteral("tab"), 3}}, QStringLiteral("AI Hardware")},
        {{{QStringLiteral("page"), QStringLiteral("Memory")}}, QStringLiteral("AI Hardware")},
        {{{QStringLiteral("tab"), QStringLiteral("Foo")}}, QStringLiteral("Foo")},
        {{{QStringLiteral("tab"), QStringLiteral("ai monitor")}}, QStringLiteral("ai monitor")},
    };
    for (const Case& c : cases) {
        center.post(Notifications::OpenDashboard, c.info);
        EXPECT_EQ(app.dashboardView()->selectedSidebarItem(), c.page) << c.page.toStdString();
    }
    EXPECT_EQ(AppDelegate::dashboardPageFor(std::nullopt), QStringLiteral("AI Hardware"));
}

TEST(AppDelegate, OpenAndClosePopoverNotificationsOnlyChangeWhatNeedsChanging) {
    test::LaunchedApp app;
    auto& center = NotificationCenter::defaultCenter();
    center.post(Notifications::ClosePopover);
    EXPECT_FALSE(app.delegate->isPopoverShown());
    center.post(Notifications::OpenPopover);
    EXPECT_TRUE(app.delegate->isPopoverShown());
    const QPoint where = app.delegate->popover()->pos();
    center.post(Notifications::OpenPopover);
    EXPECT_TRUE(app.delegate->isPopoverShown());
    EXPECT_EQ(app.delegate->popover()->pos(), where);
    center.post(Notifications::ClosePopover);
    EXPECT_FALSE(app.delegate->isPopoverShown());
    EXPECT_FALSE(app.delegate->hasEventMonitor());
}

TEST(AppDelegate, AnItemWithoutAButtonStillOpensTheDashboardAndAnswersNotifications) {
    test::LaunchedApp app({.button = false});
    EXPECT_EQ(app.item->imageCount, 0);
    ASSERT_NE(app.delegate->dashboardWindow(), nullptr);
    emit app.item->leftMouseUp();  // never connected
    app.delegate->togglePopover();
    EXPECT_FALSE(app.delegate->isPopoverShown());
    NotificationCenter::defaultCenter().post(Notifications::OpenDashboard, {{QStringLiteral("tab"), QStringLiteral("History")}});
    EXPECT_EQ(app.dashboardView()->selectedSidebarItem(), QStringLiteral("History"));
}

TEST(PopoverWindow, PlacementStaysUnderTheItemAndOnScreen) {
    const QRect screen(0, 0, 1280, 800);
    // Under the item, centred.
    EXPECT_EQ(PopoverWindow::placementFor(QRect(600, 0, 70, 22), screen), QPoint(635 - 160, 22));
    // Near the right edge: pulled back onto the screen.
    EXPECT_EQ(PopoverWindow::placementFor(QRect(1250, 0, 22, 22), screen), QPoint(1280 - 320, 22));
    // A tray at the bottom: above the item.
    EXPECT_EQ(PopoverWindow::placementFor(QRect(600, 778, 22, 22), screen), QPoint(611 - 160, 778 - 620));
}

TEST(VigilometerApp, PresetItemSymbolFollowsTheActivePreset) {
    auto runner = test::FakeCommandRunner::install();
    runner->respond([](const QString& p, const QStringList&) { return p.endsWith(QLatin1String("zsh")); },
                    [](const CommandRequest& r) {
                        return test::FakeCommandRunner::result(QString(), r.arguments.value(1).startsWith("pgrep") ? 1 : 0);
                    });
    VigilometerApp app;
    EXPECT_EQ(app.presetItemSymbol(), QStringLiteral("desktopcomputer"));
    app.presetManager()->applyPreset(PerformancePreset::ecoDev);
    // As soon as the preset is marked active, before its steps have run.
    EXPECT_EQ(app.presetItemSymbol(), QStringLiteral("leaf.fill"));
    test::waitUntil([&] { return !app.presetManager()->isExecuting(); }, 10000);
}

TEST(AppDelegate, TourButtonReplacesTheDashboardAndRestartsTheTour) {
    test::LaunchedApp app;
    auto& s = Settings::shared();
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);
    s.setValue(SettingKeys::ShowOnboardingTour, false);
    s.setValue(SettingKeys::OnboardingTourStep, 3);
    QPointer<DashboardWindow> first = app.delegate->dashboardWindow();
    app.delegate->togglePopover();
    auto* popover = qobject_cast<PopoverView*>(app.delegate->popover()->content());
    ASSERT_NE(popover, nullptr);
    popover->tourButton()->click();
    EXPECT_FALSE(app.delegate->isPopoverShown());
    EXPECT_NE(app.delegate->dashboardWindow(), first.data());
    EXPECT_EQ(app.dashboardView()->selectedSidebarItem(), QStringLiteral("Settings"));
    ASSERT_TRUE(test::waitUntil([&] { return s.boolValue(SettingKeys::ShowOnboardingTour); }, 2000));
    EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 0);
}

namespace {

// Every "TourUpdatePopoverTab" posted while it lives.
struct TabPosts {
    int count = 0;
    QMetaObject::Connection c;
    TabPosts() {
        c = QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted,
                             [this](const QString& name, const QVariantMap&) {
                                 if (name == Notifications::TourUpdatePopoverTab) ++count;
                             });
    }
    ~TabPosts() { QObject::disconnect(c); }
};

// The tour left showing its popover step when the last dashboard closed: the
// next dashboard resumes it there.
void storeTourOnThePopoverStep() {
    auto& s = Settings::shared();
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);
    s.setValue(SettingKeys::OnboardingTourStep, 5);
    s.setValue(SettingKeys::ShowOnboardingTour, true);
}

// The walks' period, shortened for one test.
struct ShortWalks {
    explicit ShortWalks(int ms) { TourPopoverStep::setWalkIntervalMs(ms); }
    ~ShortWalks() { TourPopoverStep::setWalkIntervalMs(0); }
};

}  // namespace

TEST(AppDelegate, ClosingOrHidingTheDashboardOnThePopoverStepStopsThePopoverWalk) {
    ShortWalks walks(20);
    for (const bool closeIt : {true, false}) {
        SCOPED_TRACE(closeIt ? "window closed" : "window hidden");
        storeTourOnThePopoverStep();
        test::LaunchedApp app;
        // The tour opened the popover and walks its tabs.
        ASSERT_TRUE(app.delegate->isPopoverShown());
        auto* popover = qobject_cast<PopoverView*>(app.delegate->popover()->content());
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return popover->selectedTab() >= 2; }, 3000));

        DashboardWindow* window = app.delegate->dashboardWindow();
        if (closeIt)
            window->close();
        else
            window->hide();
        test::spinFor(10);
        EXPECT_FALSE(app.delegate->isPopoverShown());

        // Opened later by the user, the popover stays on its tab: nothing
        // walks it any more, over many of the walk's periods.
        emit app.item->leftMouseUp();
        ASSERT_TRUE(app.delegate->isPopoverShown());
        const int tab = popover->selectedTab();
        TabPosts posts;
        test::spinFor(20 * 12);
        EXPECT_EQ(posts.count, 0);
        EXPECT_EQ(popover->selectedTab(), tab);
        EXPECT_TRUE(app.delegate->isPopoverShown());
    }
}

TEST(AppDelegate, WithoutATrayIconPopoverRequestsOpenItAtThePointerOnTheScreen) {
    struct Case {
        const char* what;
        bool button;
    };
    // No tray host (no button at all): a request opens it at the pointer. A
    // tray icon whose place the tray does not tell (a button without a
    // place): a click on it opens it at the pointer, which is on the icon.
    const Case cases[] = {{"no tray host", false}, {"icon without a place", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LaunchedApp app({.button = c.button, .geometry = QRect()});
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        const QRect area = screen->availableGeometry();
        const QPoint pointers[] = {area.center(), area.bottomRight() - QPoint(4, 4), area.topLeft() + QPoint(3, 3),
                                   QPoint(area.right() - 10, area.top() + 10)};
        for (const QPoint& pointer : pointers) {
            SCOPED_TRACE(testing::Message() << "pointer " << pointer.x() << "," << pointer.y());
            QCursor::setPos(pointer);
            ASSERT_EQ(QCursor::pos(), pointer);
            auto& center = NotificationCenter::defaultCenter();
            center.post(Notifications::ClosePopover);
            if (c.button)
                emit app.item->leftMouseUp();
            else
                center.post(Notifications::OpenPopover);
            ASSERT_TRUE(app.delegate->isPopoverShown());
            EXPECT_TRUE(app.delegate->hasEventMonitor());
            test::spinFor(10);
            const QRect r = app.delegate->popover()->geometry();
            EXPECT_EQ(r.size(), QSize(320, 620));
            // Under the pointer and inside the screen's free area (its top on
            // it where the screen is shorter than the popover).
            EXPECT_GE(r.left(), area.left());
            EXPECT_LE(r.right(), area.right());
            EXPECT_GE(r.top(), area.top());
            if (area.height() >= 620)
                EXPECT_LE(r.bottom(), area.bottom());
            else
                EXPECT_EQ(r.top(), area.top());
            EXPECT_TRUE(r.left() <= pointer.x() && pointer.x() <= r.right());
            EXPECT_LE(r.top(), pointer.y());
            if (!c.button && pointer == pointers[1]) {
                // The screen as it is: the dashboard, and the popover under the pointer.
                test::spinFor(500);
                screen->grabWindow(0).save(test::snapshotDir() + QStringLiteral("/popover_without_tray_screen.png"));
            }
        }
    }
}

TEST(PopoverWindow, WithoutAnAnchorItOpensUnderThePointerInsideTheScreen) {
    struct Case {
        QRect screen;
        QPoint pointer;
        QPoint topLeft;
    };
    const Case cases[] = {
        // Room all round: centred under the pointer, its top at the pointer.
        {{0, 0, 1920, 1080}, {960, 300}, {800, 300}},
        // Bottom-right corner: pulled left and up onto the screen.
        {{0, 0, 1920, 1080}, {1910, 1070}, {1600, 460}},
        // Top-left corner.
        {{0, 0, 1920, 1080}, {5, 5}, {0, 5}},
        // A second screen to the right of the first, with a panel at its top.
        {{1920, 32, 1280, 992}, {1925, 1000}, {1920, 404}},
        // A screen shorter than the popover: its top stays on the screen.
        {{0, 0, 800, 600}, {400, 300}, {240, 0}},
    };
    for (const Case& c : cases) {
        const QPoint at = PopoverWindow::placementFor(QRect(), c.screen, c.pointer);
        EXPECT_EQ(at, c.topLeft) << c.pointer.x() << "," << c.pointer.y();
    }
    // With a tray icon the pointer plays no part.
    EXPECT_EQ(PopoverWindow::placementFor(QRect(600, 0, 70, 22), QRect(0, 0, 1280, 800), QPoint(5, 700)),
              QPoint(475, 22));
}

TEST(AppDelegate, WithoutATrayIconTheToursPopoverStepOpensThePopoverAtThePointer) {
    ShortWalks walks(40);
    storeTourOnThePopoverStep();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const QPoint pointer = area.center() + QPoint(100, 0);
    QCursor::setPos(pointer);
    test::LaunchedApp app({.button = false});
    // The dashboard resumed the tour on its popover step: the popover is open
    // under the pointer, and the walk moves its tabs.
    ASSERT_TRUE(app.delegate->isPopoverShown());
    const QRect r = app.delegate->popover()->geometry();
    EXPECT_TRUE(r.left() <= pointer.x() && pointer.x() <= r.right());
    EXPECT_GE(r.left(), area.left());
    EXPECT_LE(r.right(), area.right());
    EXPECT_GE(r.top(), area.top());
    auto* popover = qobject_cast<PopoverView*>(app.delegate->popover()->content());
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->selectedTab(), 0);
    QList<int> tabs;
    QObject::connect(popover->tabSelection(), &TabSelection::changed, popover, [&](int tab) { tabs << tab; });
    // Reaching the last tab closes it and enables "Get Started".
    EXPECT_TRUE(test::waitUntil([&] { return !app.delegate->isPopoverShown(); }, 3000));
    EXPECT_EQ(tabs, QList<int>({1, 2, 3}));
    auto* tourView = app.dashboardView()->tourOverlay();
    ASSERT_NE(tourView, nullptr);
    auto* next = tourView->findChild<QAbstractButton*>(QStringLiteral("tourNext"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->text(), QStringLiteral("Get Started"));
    EXPECT_TRUE(next->isEnabled());
}

TEST(AppDelegate, WithoutATrayIconTheSidebarNameTogglesThePopover) {
    // A finished tour: nothing but the clicks opens the popover.
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, false);
    {
        // With a tray icon the name is only a name.
        test::LaunchedApp app;
        EXPECT_FALSE(app.dashboardView()->offersPopover());
        QTest::mouseClick(app.dashboardView()->productNameLabel(), Qt::LeftButton);
        EXPECT_FALSE(app.delegate->isPopoverShown());
    }
    test::LaunchedApp app({.button = false});
    SettingsView* view = app.dashboardView();
    ASSERT_NE(view, nullptr);
    view->window()->resize(960, 700);
    test::spinFor(20);
    EXPECT_TRUE(view->offersPopover());
    QWidget* name = view->productNameLabel();
    EXPECT_EQ(name->toolTip(), QStringLiteral("Open or close the popover"));
    const QPoint pointer = name->mapToGlobal(name->rect().center());
    QCursor::setPos(pointer);
    QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
    ASSERT_TRUE(app.delegate->isPopoverShown());
    // Beside the name, where the second click can reach it.
    const QRect r = app.delegate->popover()->geometry();
    EXPECT_FALSE(r.contains(pointer));
    EXPECT_FALSE(r.intersects(view->productNameArea()));
    // A second click closes it again, as the tray icon's click would.
    QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
    EXPECT_FALSE(app.delegate->isPopoverShown());
    // Every new dashboard offers it.
    NotificationCenter::defaultCenter().post(Notifications::OpenDashboard, {{QStringLiteral("tab"), QStringLiteral("Memory")}});
    EXPECT_TRUE(app.dashboardView()->offersPopover());
}

TEST(SystemTrayStatusItem, WithoutATrayHostItHasNoButton) {
    SystemTrayStatusItem item(nullptr, [] { return false; });
    EXPECT_FALSE(item.hasButton());
    EXPECT_EQ(item.buttonGeometry(), QRect());
}
