// Windows that cannot be seen cost nothing: while the dashboard is minimised
// or closed and the popover is closed, no view refreshes and no timer of
// theirs fires; shown again, they are up to date at once.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/app_windows.h"
#include "core/settings.h"
#include "services/SystemStatsProvider.h"
#include "support/launched_app.h"
#include "support/test_env.h"
#include "ui/kit/refresh.h"

using namespace vigil;

namespace {

// Counts the timer events delivered to objects inside the given windows,
// and all timer events, on the GUI thread.
class TimerCounter : public QObject {
public:
    explicit TimerCounter(QList<QWidget*> windows) : m_windows(std::move(windows)) { qApp->installEventFilter(this); }
    ~TimerCounter() override { qApp->removeEventFilter(this); }
    int inWindows = 0;
    QStringList receivers;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            for (QObject* o = watched; o; o = o->parent()) {
                if (m_windows.contains(o)) {
                    ++inWindows;
                    QString name = QString::fromUtf8(watched->metaObject()->className());
                    if (watched->parent()) name += QLatin1Char('<') + QString::fromUtf8(watched->parent()->metaObject()->className());
                    receivers << name;
                    break;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QWidget*> m_windows;
};

int refreshesIn(QWidget* window) {
    int n = 0;
    for (auto* r : window->findChildren<kit::CoalescedRefresh*>()) n += r->count();
    return n;
}

bool windowShowsText(QWidget* window, const QString& text) {
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(window)) return true;
    return false;
}

// Launched on the given page with the tour behind it; the figures stay as the
// test sets them.
struct LaunchedOn : test::LaunchedApp {
    explicit LaunchedOn(const QString& page) : LaunchedApp({.page = page, .tourDone = true}) {
        if (QTimer* timer = delegate->stats()->timer()) timer->stop();
    }
};

TEST(OutOfSight, HiddenWindowsRefreshNothingAndCatchUpWhenShown) {
    struct Case {
        const char* label;
        std::function<void(QWidget*)> hide;
        std::function<void(QWidget*)> show;
    };
    const std::vector<Case> cases = {
        {"minimised", [](QWidget* w) { w->showMinimized(); }, [](QWidget* w) { w->showNormal(); }},
        {"closed", [](QWidget* w) { w->close(); }, [](QWidget* w) { w->show(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LaunchedOn app(QStringLiteral("Memory"));
        DashboardWindow* dashboard = app.delegate->dashboardWindow();
        PopoverWindow* popover = app.delegate->popover();
        ASSERT_NE(dashboard, nullptr);
        SystemStatsProvider& stats = *app.delegate->stats();
        stats.setMemoryTotal(64.0);
        stats.setMemoryUsed(20.0);
        ASSERT_TRUE(test::waitUntil([&] { return windowShowsText(dashboard, QStringLiteral("20.0 GB / 64 GB")); }));
        ASSERT_FALSE(app.delegate->isPopoverShown());

        c.hide(dashboard);
        test::spinFor(100);  // what was under way settles
        const int dashboardRefreshes = refreshesIn(dashboard);
        const int popoverRefreshes = refreshesIn(popover);
        TimerCounter timers({dashboard, popover});
        // Samples keep coming while nothing can be seen.
        for (int i = 0; i < 6; ++i) {
            stats.setMemoryUsed(21.0 + i);
            stats.setCpuUsage(10.0 + i);
            stats.setSocTemperature(50.0 + i);
            stats.setCpuHistory({1.0 * i, 2.0, 3.0});
            test::spinFor(250);
        }
        EXPECT_EQ(refreshesIn(dashboard), dashboardRefreshes) << "no dashboard view refreshed";
        EXPECT_EQ(refreshesIn(popover), popoverRefreshes) << "no popover view refreshed";
        EXPECT_EQ(timers.inWindows, 0) << timers.receivers.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(windowShowsText(dashboard, QStringLiteral("26.0 GB / 64 GB")));

        // Seen again: the page shows the latest figures on the first passes
        // of the event loop, without waiting for the next sample.
        c.show(dashboard);
        EXPECT_TRUE(test::passesUntil([&] { return windowShowsText(dashboard, QStringLiteral("26.0 GB / 64 GB")); }));
        EXPECT_GT(refreshesIn(dashboard), dashboardRefreshes);
        EXPECT_EQ(refreshesIn(popover), popoverRefreshes) << "the popover is still closed";
    }
}

TEST(OutOfSight, TheClosedPopoverCatchesUpWhenItOpens) {
    LaunchedOn app(QStringLiteral("Memory"));
    app.delegate->dashboardWindow()->close();
    PopoverWindow* popover = app.delegate->popover();
    SystemStatsProvider& stats = *app.delegate->stats();
    stats.setMemoryTotal(64.0);
    stats.setMemoryUsed(20.0);
    test::spinFor(100);
    const int before = refreshesIn(popover);
    TimerCounter timers({popover});
    for (int i = 0; i < 4; ++i) {
        stats.setMemoryUsed(30.0 + i);
        stats.setCpuUsage(40.0 + i);
        test::spinFor(250);
    }
    EXPECT_EQ(refreshesIn(popover), before);
    EXPECT_EQ(timers.inWindows, 0) << timers.receivers.join(QLatin1Char(' ')).toStdString();

    app.delegate->openPopoverOnTab(0);
    ASSERT_TRUE(app.delegate->isPopoverShown());
    EXPECT_TRUE(test::passesUntil([&] { return refreshesIn(popover) > before; }));
}

}  // namespace
