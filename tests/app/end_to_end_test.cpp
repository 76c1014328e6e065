// Starts the real executable on a virtual display with a tray host, inside a
// network namespace of its own (only loopback), and walks the whole
// application: the tour to its end, every sidebar page of every persona (and
// of the first persona again under the "Light" and "Ink" themes), every
// popover tab and AI sub-tab, the status item and the preset menu.
// Skips where the tools or namespaces are missing.
//
// Where to click comes from the same widgets laid out here offscreen (same
// fonts, same sizes): the sidebar rows of each persona, the tour's Next button
// on each step, the popover's tab buttons and the AI tab's sub-tab buttons.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextStream>
#include <gtest/gtest.h>

#include <iostream>

#include <unistd.h>

#include "app/app_windows.h"
#include "core/settings.h"
#include "services/PingService.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/AITabView.h"
#include "ui/BottomAppTray.h"
#include "ui/PopoverView.h"
#include "ui/SettingsView.h"
#include "ui/TabBarButton.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/OnboardingTourView.h"
#include "ui/dashboard/dashboard_pages.h"

using namespace vigil;

namespace {

bool runs(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QPoint centreIn(QWidget* w, QWidget* window) { return w->mapTo(window, w->rect().center()); }

struct NoTimer : TourTimer {
    bool active = false;
    void start(int, std::function<void()>) override { active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
};

// Writes where the walk clicks, one tab-separated line per target:
//   row  PERSONA  TITLE  top|bottom  X  Y    (dashboard window coordinates,
//        with the sidebar scrolled to its top or its bottom)
//   next STEP  X  Y                           (the tour's Next button)
//   tab  INDEX  X  Y                          (popover window coordinates)
//   subtab INDEX  X  Y
// Also lists the sidebar titles that have no page (the router shows the
// "coming soon" fallback for them).
void writeClickMap(const QString& path, QStringList& missingPages) {
    auto runner = test::FakeCommandRunner::install();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream out(&file);
    auto& s = Settings::shared();
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);
    s.setValue(SettingKeys::ShowOnboardingTour, false);

    for (const QString& persona :
         {QStringLiteral("AI Engineer"), QStringLiteral("Software Developer"), QStringLiteral("Content Creator"),
          QStringLiteral("Gamer")}) {
        s.setValue(SettingKeys::WorkspacePersona, persona);
        SettingsView shell(&ThemeManager::shared(), nullptr, QStringLiteral("Settings"));
        shell.setAttribute(Qt::WA_DontShowOnScreen);
        shell.resize(SettingsView::Width, SettingsView::Height);
        shell.show();
        test::spinFor(30);
        const QList<SidebarButton*> rows = shell.sidebarButtons();
        ASSERT_FALSE(rows.isEmpty());
        QScrollArea* area = nullptr;
        for (QWidget* w = rows.first()->parentWidget(); w && !area; w = w->parentWidget())
            area = qobject_cast<QScrollArea*>(w);
        ASSERT_NE(area, nullptr);
        auto visible = [area](SidebarButton* b) {
            const QRect r(b->mapTo(area->viewport(), QPoint(0, 0)), b->size());
            return area->viewport()->rect().contains(r);
        };
        // The shell opens with the selected row ("Settings") scrolled into
        // sight; the map is taken with the sidebar at its top, then its bottom.
        area->verticalScrollBar()->setValue(0);
        test::spinFor(10);
        QList<bool> atTop;
        for (SidebarButton* b : rows) atTop << visible(b);
        for (SidebarButton* b : rows) {
            std::unique_ptr<QWidget> page(buildDashboardPage(b->item().title, *shell.context()));
            if (page->findChild<QLabel*>(QStringLiteral("comingSoon")) && !missingPages.contains(b->item().title))
                missingPages << b->item().title;
        }
        for (int i = 0; i < rows.size(); ++i) {
            if (!atTop[i]) continue;
            const QPoint c = centreIn(rows[i], &shell);
            out << "row\t" << persona << '\t' << rows[i]->item().title << "\ttop\t" << c.x() << '\t' << c.y() << '\n';
        }
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        test::spinFor(10);
        for (int i = 0; i < rows.size(); ++i) {
            if (atTop[i]) continue;
            EXPECT_TRUE(visible(rows[i])) << rows[i]->item().title.toStdString();
            const QPoint c = centreIn(rows[i], &shell);
            out << "row\t" << persona << '\t' << rows[i]->item().title << "\tbottom\t" << c.x() << '\t' << c.y() << '\n';
        }
    }

    // The tour's Next button on each step.
    for (int step = 0; step < 6; ++step) {
        s.setValue(SettingKeys::OnboardingTourStep, step);
        QWidget host;
        host.setAttribute(Qt::WA_DontShowOnScreen);
        host.resize(SettingsView::Width, SettingsView::Height);
        DashboardContext context;
        auto* tour = new OnboardingTourView(context, nullptr, &host, [] { return std::make_unique<NoTimer>(); });
        tour->setGeometry(host.rect());
        host.show();
        test::spinFor(10);
        tour->settle();
        const QPoint c = centreIn(tour->nextButton(), &host);
        out << "next\t" << step << '\t' << c.x() << '\t' << c.y() << '\n';
    }

    // The popover's tabs and the AI tab's sub-tabs.
    ProcessMonitor monitor{ProcessMonitor::Environment::system(), false};
    PingService ping{QStringLiteral("127.0.0.1")};
    auto* view = new PopoverView(&SystemStatsProvider::shared(), &monitor, &ping, &ThemeManager::shared());
    PopoverWindow window{view};
    window.setAttribute(Qt::WA_DontShowOnScreen);
    // The running app's launcher row always holds its busiest processes (the
    // app itself among them), and that row lifts the tab bar: it is filled
    // here too, so the tabs are measured where the running app puts them.
    BottomAppTray::LauncherEntry entry;
    entry.pid = 1;
    entry.name = QStringLiteral("vigilometer");
    view->appTray()->setProcesses({entry});
    window.show();
    test::spinFor(30);
    const QList<TabBarButton*> tabs = view->appTray()->tabButtons();
    for (int i = 0; i < tabs.size(); ++i) {
        const QPoint c = centreIn(tabs[i], &window);
        out << "tab\t" << i << '\t' << c.x() << '\t' << c.y() << '\n';
    }
    view->setSelectedTab(4);
    test::spinFor(30);
    auto* ai = qobject_cast<AITabView*>(view->currentTabView());
    ASSERT_NE(ai, nullptr);
    const QList<QAbstractButton*> subTabs = ai->subTabButtons();
    for (int i = 0; i < subTabs.size(); ++i) {
        const QPoint c = centreIn(subTabs[i], &window);
        out << "subtab\t" << i << '\t' << c.x() << '\t' << c.y() << '\n';
    }
}

}  // namespace

TEST(EndToEnd, WholeApplicationWalk) {
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo", "import", "convert", "unshare", "ip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    }
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/vigilometer");
    if (!QFileInfo(app).isExecutable()) GTEST_SKIP() << "the vigilometer executable is not built: " << app.toStdString();
    // A network namespace of our own: unprivileged users need a user namespace too.
    const QStringList ns = geteuid() == 0 ? QStringList{QStringLiteral("-n")} : QStringList{QStringLiteral("-rn")};
    if (!runs(QStringLiteral("unshare"), ns + QStringList{QStringLiteral("true")}))
        GTEST_SKIP() << "network namespaces are not available here";

    const QString source = QStringLiteral(VIGIL_SOURCE_DIR);
    const QString out = QDir::current().filePath(QStringLiteral("snapshots/end_to_end"));
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const QString clickMap = out + QStringLiteral("/click_map.tsv");
    QStringList missingPages;
    writeClickMap(clickMap, missingPages);
    if (HasFatalFailure()) return;
    // Every sidebar title has its page; the walk below also fails on any
    // "coming soon" fallback it meets on screen.
    EXPECT_TRUE(missingPages.isEmpty()) << "no page for: " << missingPages.join(QStringLiteral(", ")).toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VIGIL_E2E_ALLOW_FALLBACK"));

    const QString inner = QStringLiteral("ip link set lo up && exec \"$0\" \"$1\" \"$2\" \"$3\" \"$4\"");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("unshare"), ns + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), inner,
                                                        source + QStringLiteral("/scripts/xvfb-session.sh"),
                                                        source + QStringLiteral("/tests/app/end_to_end_check.sh"), app,
                                                        out, clickMap});
    ASSERT_TRUE(p.waitForFinished(540000)) << "the end-to-end run did not finish";
    const QString output = QString::fromLocal8Bit(p.readAll());
    std::cout << output.toStdString();
    if (p.exitCode() == 77) GTEST_SKIP() << output.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("PASS"))) << output.toStdString();
    for (const char* shot : {"e2e_popover.png", "launch_open_popover.png", "launch_tour_popover_step.png", "tour_step_0.png", "tour_step_5_popover.png", "AI_Engineer_Settings.png",
                             "Gamer_Game_Caches.png", "popover_tab_4_ai_3.png", "AI_Engineer_AI_Co-Pilot_after_5s.png",
                             "AI_Engineer_AI_Co-Pilot_answer.png", "Light_AI_Co-Pilot_answer.png",
                             "Ink_AI_Co-Pilot_answer.png", "Light_Settings.png", "Ink_History.png"})
        EXPECT_TRUE(QFileInfo::exists(out + QLatin1Char('/') + QLatin1String(shot))) << shot;
}
