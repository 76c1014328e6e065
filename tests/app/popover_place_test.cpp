// Where the popover opens when the tray has not placed the status icon yet,
// and, without a tray, beside the sidebar's name that stands in for the icon.
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/app_windows.h"
#include "app/status_item.h"
#include "core/notification_center.h"
#include "core/settings.h"
#include "support/launched_app.h"
#include "support/test_env.h"
#include "ui/SettingsView.h"

using namespace vigil;

namespace {

// Which of the two windows was raised last: the one on top.
class RaiseOrder : public QObject {
public:
    RaiseOrder() { qApp->installEventFilter(this); }
    ~RaiseOrder() override { qApp->removeEventFilter(this); }
    QString lastRaised;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ZOrderChange) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->isWindow() &&
                (qobject_cast<PopoverWindow*>(w) || qobject_cast<DashboardWindow*>(w)))
                lastRaised = w->objectName();
        }
        return false;
    }
};

void storeTour(bool onThePopoverStep) {
    auto& s = Settings::shared();
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);
    s.setValue(SettingKeys::OnboardingTourStep, onThePopoverStep ? 5 : 0);
    s.setValue(SettingKeys::ShowOnboardingTour, onThePopoverStep);
}

}  // namespace

TEST(PopoverPlace, OpenedBeforeTheTrayPlacesTheIconItWaitsTopRightAboveTheDashboardThenMovesUnderTheIcon) {
    struct Case {
        const char* what;
        bool tour;
    };
    const Case cases[] = {{"opened on a tab at launch", false}, {"the tour resumed on its popover step", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeTour(c.tour);
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        const QRect area = screen->availableGeometry();
        // The pointer rests over the middle of the dashboard.
        QCursor::setPos(area.center());
        RaiseOrder order;
        // The tray host has not docked the icon yet: it has no place.
        test::LaunchedApp app({.button = true, .geometry = QRect()});
        if (!c.tour) app.delegate->openPopoverOnTab(1);
        ASSERT_TRUE(app.delegate->isPopoverShown());
        PopoverWindow* popover = app.delegate->popover();
        // At the top-right corner of the screen, where tray icons sit, and
        // above the dashboard.
        EXPECT_EQ(popover->geometry(), QRect(area.right() + 1 - 320, area.top(), 320, 620));
        EXPECT_EQ(order.lastRaised, QStringLiteral("popoverWindow"));
        EXPECT_TRUE(app.delegate->isPopoverAwaitingIcon());

        // Nothing moves while the icon has no place.
        test::spinFor(150);
        EXPECT_EQ(popover->pos(), QPoint(area.right() + 1 - 320, area.top()));

        // The tray docks the icon: the popover moves under it, centred on it.
        const QRect icon(area.left() + 500, area.top(), 22, 24);
        app.item->place(icon);
        EXPECT_TRUE(test::waitUntil([&] { return popover->pos() == QPoint(area.left() + 511 - 160, area.top() + 24); }, 3000))
            << popover->pos().x() << "," << popover->pos().y();
        EXPECT_TRUE(app.delegate->isPopoverShown());
        EXPECT_FALSE(app.delegate->isPopoverAwaitingIcon());
        EXPECT_EQ(order.lastRaised, QStringLiteral("popoverWindow"));

        // Closed and opened again, it opens under the icon straight away.
        NotificationCenter::defaultCenter().post(Notifications::ClosePopover);
        NotificationCenter::defaultCenter().post(Notifications::OpenPopover);
        EXPECT_EQ(popover->pos(), QPoint(area.left() + 511 - 160, area.top() + 24));
        EXPECT_FALSE(app.delegate->isPopoverAwaitingIcon());
    }
    storeTour(false);
}

TEST(PopoverPlace, ClosedBeforeTheIconHasAPlaceItStopsAskingTheTray) {
    storeTour(false);
    test::LaunchedApp app({.button = true, .geometry = QRect()});
    app.delegate->openPopoverOnTab(0);
    ASSERT_TRUE(app.delegate->isPopoverAwaitingIcon());
    ASSERT_TRUE(test::waitUntil([&] { return app.item->placeQueries > 2; }, 3000));
    NotificationCenter::defaultCenter().post(Notifications::ClosePopover);
    EXPECT_FALSE(app.delegate->isPopoverAwaitingIcon());
    // Placed while the popover is closed: the next opening goes under it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    app.item->place(QRect(area.left() + 300, area.top(), 22, 22));
    app.delegate->handleOpenPopover();
    EXPECT_EQ(app.delegate->popover()->pos(), QPoint(area.left() + 311 - 160, area.top() + 22));
}

TEST(PopoverPlace, AClickOnAnIconWithoutAPlaceOpensAtThePointerOnTheIcon) {
    storeTour(false);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // The pointer is on the icon the user clicked, which the tray does not
    // say the place of.
    const QPoint pointer(area.center().x(), area.top() + 10);
    QCursor::setPos(pointer);
    test::LaunchedApp app({.button = true, .geometry = QRect()});
    emit app.item->leftMouseUp();
    ASSERT_TRUE(app.delegate->isPopoverShown());
    const QRect r = app.delegate->popover()->geometry();
    EXPECT_EQ(r.left(), pointer.x() - 160);
    EXPECT_LE(r.top(), pointer.y());
    EXPECT_GE(r.top(), area.top());
    emit app.item->leftMouseUp();
    EXPECT_FALSE(app.delegate->isPopoverShown());
}

TEST(PopoverPlace, WithoutATrayTheSidebarNameOpensItBesideTheNameAndASecondClickOrEscapeClosesIt) {
    storeTour(false);
    test::LaunchedApp app({.button = false});
    SettingsView* view = app.dashboardView();
    ASSERT_NE(view, nullptr);
    QWidget* window = view->window();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    struct Case {
        const char* what;
        QPoint dashboard;  // the dashboard window's top-left corner
        bool right;        // the popover opens to the right of the name
    };
    const Case cases[] = {
        {"dashboard at the screen's left edge", area.topLeft(), true},
        {"dashboard pushed to the screen's right edge", QPoint(area.right() - 220, area.top()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->move(c.dashboard);
        window->resize(960, 700);
        test::spinFor(20);
        QWidget* name = view->productNameLabel();
        const QRect nameArea = view->productNameArea();
        ASSERT_FALSE(nameArea.isEmpty());
        ASSERT_TRUE(nameArea.contains(name->mapToGlobal(name->rect().center())));
        QCursor::setPos(name->mapToGlobal(name->rect().center()));

        QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
        ASSERT_TRUE(app.delegate->isPopoverShown());
        const QRect r = app.delegate->popover()->geometry();
        // Beside the name, never over any of it, and on the screen.
        EXPECT_FALSE(r.intersects(nameArea)) << r.x() << "," << r.y() << " name " << nameArea.x() << "," << nameArea.y();
        // Close beside it.
        if (c.right) {
            EXPECT_GT(r.left(), nameArea.right());
            EXPECT_LE(r.left() - nameArea.right(), 16);
        } else {
            EXPECT_LT(r.right(), nameArea.left());
            EXPECT_LE(nameArea.left() - r.right(), 16);
        }
        EXPECT_GE(r.left(), area.left());
        EXPECT_LE(r.right(), area.right());
        EXPECT_GE(r.top(), area.top());
        if (area.height() >= 620) {
            EXPECT_LE(r.bottom(), area.bottom());
        }

        // A second click on the name closes it.
        QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
        EXPECT_FALSE(app.delegate->isPopoverShown());

        // Escape in the popover closes it as well.
        QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
        ASSERT_TRUE(app.delegate->isPopoverShown());
        QTest::keyClick(app.delegate->popover()->content(), Qt::Key_Escape);
        EXPECT_FALSE(app.delegate->isPopoverShown());
        EXPECT_FALSE(app.delegate->hasEventMonitor());
    }
}

TEST(PopoverPlace, EscapeClosesThePopoverOpenedFromTheTrayIcon) {
    storeTour(false);
    test::LaunchedApp app;
    emit app.item->leftMouseUp();
    ASSERT_TRUE(app.delegate->isPopoverShown());
    QTest::keyClick(app.delegate->popover()->content(), Qt::Key_Escape);
    EXPECT_FALSE(app.delegate->isPopoverShown());
    EXPECT_FALSE(app.delegate->hasEventMonitor());
    // The next click opens it again.
    emit app.item->leftMouseUp();
    EXPECT_TRUE(app.delegate->isPopoverShown());
}

TEST(PopoverWindow, BesideAnItemItOpensOnTheFirstSideWithRoomAndStaysOnTheScreen) {
    struct Case {
        const char* what;
        QRect item;
        QRect screen;
        QPoint topLeft;
    };
    const Case cases[] = {
        {"room to the right", {200, 100, 130, 24}, {0, 0, 1440, 900}, {338, 100}},
        {"right edge: to the left", {1300, 100, 130, 24}, {0, 0, 1440, 900}, {1300 - 8 - 320, 100}},
        {"low on the screen: raised to fit", {200, 700, 130, 24}, {0, 0, 1440, 900}, {338, 280}},
        {"a screen shorter than the popover: top on it", {200, 100, 130, 24}, {0, 0, 800, 600}, {338, 0}},
        {"a narrow screen: below the item", {100, 20, 200, 24}, {0, 0, 400, 900}, {39, 52}},
        {"a narrow screen, item low: above it", {100, 800, 200, 24}, {0, 0, 400, 900}, {39, 800 - 8 - 620}},
        {"a second screen with a panel", {1950, 60, 130, 24}, {1920, 32, 1280, 992}, {2088, 60}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopoverWindow::placementBeside(c.item, c.screen), c.topLeft) << c.what;
}

TEST(SystemTrayStatusItem, AnIconAtTheScreenOriginBeforeTheTrayDocksItHasNoPlace) {
    struct Case {
        QRect reported;
        bool docked;
        QRect place;
    };
    const Case cases[] = {
        // The undocked icon window at the origin: no place yet.
        {{0, 0, 22, 22}, false, {}},
        // Docked in the tray.
        {{1257, 1, 22, 22}, false, {1257, 1, 22, 22}},
        // Once docked, the origin is a real place (a tray in that corner).
        {{0, 0, 22, 22}, true, {0, 0, 22, 22}},
        // A tray that tells no place.
        {{}, false, {}},
        {{}, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemTrayStatusItem::placeFrom(c.reported, c.docked), c.place)
            << c.reported.x() << "," << c.reported.y() << " docked " << c.docked;
}
