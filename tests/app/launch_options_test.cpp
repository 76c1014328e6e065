// Command-line options that open a screen at launch, and the meter of the GUI
// thread's busy stretches.
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/launch_options.h"
#include "app/stall_meter.h"
#include "support/launched_app.h"
#include "support/test_env.h"
#include "ui/AITabView.h"
#include "ui/PopoverView.h"
#include "ui/SettingsView.h"

using namespace vigil;

namespace {

// Splits at single spaces and drops empty parts, so "" becomes an empty list. A title that
// contains spaces cannot be written this way, which is why the last case below builds its list
// directly.
QStringList split(const char* line) { return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

}  // namespace

TEST(LaunchOptions, ParsesTabsSubTabsPagesAndTheStallLog) {
    // `std::nullopt` means the option was not given and an empty `error` means the arguments were
    // accepted. Both the spaced and the "=" form of an option are covered.
    struct Case {
        const char* args;
        std::optional<int> tab;
        std::optional<int> subTab;
        std::optional<QString> page;
        QString stallLog;
        QString error;
    };
    // A tab that parses is kept even when its sub-tab is refused. For example, "AI/4" yields tab 4
    // together with an error, and "CPU/1" yields tab 0 with one. Tab names match in any letter
    // case ("network" gives 1), and Qt's "-platform xcb" passes through without affecting the
    // parse.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt, std::nullopt, {}, {}},
        {"--open-popover CPU", 0, std::nullopt, std::nullopt, {}, {}},
        {"--open-popover network", 1, std::nullopt, std::nullopt, {}, {}},
        {"--open-popover=Disk", 2, std::nullopt, std::nullopt, {}, {}},
        {"--open-popover Memory", 3, std::nullopt, std::nullopt, {}, {}},
        {"--open-popover AI", 4, std::nullopt, std::nullopt, {}, {}},
        {"--open-popover AI/0", 4, 0, std::nullopt, {}, {}},
        {"--open-popover AI/3", 4, 3, std::nullopt, {}, {}},
        {"--open-page Sensors", std::nullopt, std::nullopt, QStringLiteral("Sensors"), {}, {}},
        {"--open-page=History --stall-log /tmp/s.log", std::nullopt, std::nullopt, QStringLiteral("History"),
         QStringLiteral("/tmp/s.log"), {}},
        {"-platform xcb --open-popover Memory", 3, std::nullopt, std::nullopt, {}, {}},
        {"--open-popover GPU", std::nullopt, std::nullopt, std::nullopt, {},
         QStringLiteral("unknown popover tab \"GPU\" (CPU, Network, Disk, Memory or AI)")},
        {"--open-popover AI/4", 4, std::nullopt, std::nullopt, {}, QStringLiteral("unknown AI sub-tab \"4\" (0 to 3)")},
        {"--open-popover AI/x", 4, std::nullopt, std::nullopt, {}, QStringLiteral("unknown AI sub-tab \"x\" (0 to 3)")},
        {"--open-popover CPU/1", 0, std::nullopt, std::nullopt, {}, QStringLiteral("only the AI tab has sub-tabs")},
        {"--open-popover", std::nullopt, std::nullopt, std::nullopt, {}, QStringLiteral("--open-popover needs a value")},
        {"--open-page", std::nullopt, std::nullopt, std::nullopt, {}, QStringLiteral("--open-page needs a value")},
        {"--stall-log=", std::nullopt, std::nullopt, std::nullopt, {}, QStringLiteral("--stall-log needs a file")},
        {"--layout-log=", std::nullopt, std::nullopt, std::nullopt, {}, QStringLiteral("--layout-log needs a file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const LaunchOptions o = parseLaunchOptions(split(c.args));
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.popoverTab, c.tab);
        EXPECT_EQ(o.aiSubTab, c.subTab);
        EXPECT_EQ(o.page, c.page);
        EXPECT_EQ(o.stallLog, c.stallLog);
    }
    // One option in the spaced form and one in the "=" form on the same line: the layout log still
    // gets its own path.
    EXPECT_EQ(parseLaunchOptions(split("--layout-log /tmp/l.log --stall-log=/tmp/s.log")).layoutLog,
              QStringLiteral("/tmp/l.log"));
    using Dashboard = LaunchOptions::Dashboard;
    const struct {
        const char* args;
        Dashboard state;
        QString error;
    } dashboards[] = {
        {"", Dashboard::Shown, {}},
        {"--dashboard closed", Dashboard::Closed, {}},
        {"--dashboard=Minimised", Dashboard::Minimised, {}},
        {"--dashboard minimized --open-popover CPU", Dashboard::Minimised, {}},
        {"--dashboard shown", Dashboard::Shown, {}},
        {"--dashboard hidden", Dashboard::Shown, QStringLiteral("unknown dashboard state \"hidden\" (shown, closed or minimised)")},
        {"--dashboard", Dashboard::Shown, QStringLiteral("--dashboard needs a value")},
    };
    for (const auto& c : dashboards) {
        const LaunchOptions o = parseLaunchOptions(split(c.args));
        EXPECT_EQ(o.dashboard, c.state) << c.args;
        EXPECT_EQ(o.error, c.error) << c.args;
    }
    // A page title with spaces arrives as one argument.
    EXPECT_EQ(parseLaunchOptions({QStringLiteral("--open-page"), QStringLiteral("AI Models")}).page,
              QStringLiteral("AI Models"));
}

TEST(LaunchOptions, HelpVersionQtsOwnOptionsAndWhatIsRefused) {
    // Every unknown option or stray argument ends its message with this list of valid options.
    const QString valid = QStringLiteral(
        "(valid: --help, --version, --open-popover TAB[/SUBTAB], --open-page TITLE, --dashboard STATE, "
        "--stall-log FILE, --layout-log FILE)");
    const QString pages = QStringLiteral(
        "(Settings, History, Sensors, Memory, VRAM Shield, Disk, Developer Caches, Creator Caches, Game Caches, Power, "
        "Network, Fans, Fans & Cooling, AI Hardware, AI Models, Performance Presets, API Sentinel, AI Co-Pilot, "
        "Help Guide, System Info)");
    using Action = LaunchOptions::Action;
    // "--help" wins even after other valid options. Anything after "--" is taken as an argument,
    // not an option. With a repeated "--open-page", the later title is the one checked and
    // refused. A blank title has its own message.
    const struct {
        QStringList args;
        Action action;
        QString error;
        std::optional<QString> page;
    } cases[] = {
        {{"--help"}, Action::Help, {}, {}},
        {{"-h"}, Action::Help, {}, {}},
        {{"--open-page", "Sensors", "--help"}, Action::Help, {}, {}},
        {{"--version"}, Action::Version, {}, {}},
        {{"-v"}, Action::Version, {}, {}},
        // Qt's own options go on to the application object.
        {{"-platform", "offscreen", "-style", "fusion", "-reverse", "--open-page", "Memory"}, Action::Run, {}, "Memory"},
        {{"--platform=xcb", "-qwindowgeometry", "800x600"}, Action::Run, {}, {}},
        // A page title in any letter case opens the page as the sidebar names it.
        {{"--open-page", "ai co-pilot"}, Action::Run, {}, "AI Co-Pilot"},
        {{"--open-page=FANS & COOLING"}, Action::Run, {}, "Fans & Cooling"},
        {{"--bogus"}, Action::Run, "unknown option \"--bogus\" " + valid, {}},
        {{"--open-page", "Sensors", "-x"}, Action::Run, "unknown option \"-x\" " + valid, {}},
        {{"--help=yes"}, Action::Run, "Unexpected value after '--help'. " + valid, {}},
        {{"Sensors"}, Action::Run, "unexpected argument \"Sensors\" " + valid, {}},
        {{"--", "--open-page"}, Action::Run, "unexpected argument \"--open-page\" " + valid, {}},
        {{"--open-page", "Nowhere"}, Action::Run, "unknown page \"Nowhere\" " + pages, {}},
        {{"--open-page", "Sensors", "--open-page", "Sensor"}, Action::Run, "unknown page \"Sensor\" " + pages, {}},
        {{"--open-page", "   "}, Action::Run, "--open-page needs a page title", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const LaunchOptions o = parseLaunchOptions(c.args);
        EXPECT_EQ(o.error, c.error);
        // The action and page are only checked for accepted arguments.
        if (c.error.isEmpty()) {
            EXPECT_EQ(o.action, c.action);
            EXPECT_EQ(o.page, c.page);
        }
    }
    const LaunchOptions help = parseLaunchOptions({QStringLiteral("--help")});
    // `simplified()` collapses runs of whitespace and line breaks, so a phrase the help text wraps
    // onto two lines still matches.
    for (const char* line : {"Usage: vigilometer [options]", "-h, --help", "-v, --version", "--open-popover <TAB[/SUBTAB]>",
                             "--open-page <TITLE>", "--dashboard <STATE>", "--stall-log <FILE>", "--layout-log <FILE>",
                             "CPU, Network, Disk, Memory or AI", "shown (the default), closed or minimised"})
        EXPECT_TRUE(help.text.simplified().contains(QLatin1String(line))) << line << "\n" << help.text.toStdString();
    // Qt's own options are not listed as this program's.
    EXPECT_FALSE(help.text.contains(QLatin1String("--platform"))) << help.text.toStdString();
    EXPECT_EQ(parseLaunchOptions({QStringLiteral("--version")}).text, QStringLiteral("Vigilometer 1.0.0\n"));
}

TEST(LaunchOptions, TheDelegateOpensTheGivenPageAndPopoverTab) {
    // The app is launched as if "--open-page Sensors" had been given, so the dashboard must start
    // on that sidebar item.
    test::LaunchedApp app({.page = QStringLiteral("Sensors")});
    AppDelegate& delegate = *app.delegate;
    SettingsView* dashboard = app.dashboardView();
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(dashboard->selectedSidebarItem(), QStringLiteral("Sensors"));

    // Tab 4 is the AI tab and 2 is its sub-tab. The popover's content must show both.
    delegate.openPopoverOnTab(4, 2);
    EXPECT_TRUE(delegate.isPopoverShown());
    auto* view = qobject_cast<PopoverView*>(delegate.popover()->content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedTab(), 4);
    auto* ai = qobject_cast<AITabView*>(view->currentTabView());
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->selectedSubTab(), 2);
    // Opened this way it stays open when the application loses activation.
    delegate.handleApplicationStateChanged(Qt::ApplicationInactive);
    // The popover remained open after an inactive-state change that would otherwise dismiss it.
    EXPECT_TRUE(delegate.isPopoverShown());

    // Asking again on another tab switches the open popover.
    delegate.openPopoverOnTab(3);
    EXPECT_EQ(view->selectedTab(), 3);
    EXPECT_TRUE(delegate.isPopoverShown());
}

TEST(StallMeter, LogsTheLongestBusyStretchOfEachSecond) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stalls.log"));
    StallMeter meter(path);
    // One 30 ms stretch of work on the GUI thread.
    QTimer::singleShot(50, [] { QThread::msleep(30); });
    QEventLoop loop;  // a loop that waits for events, as the application's does
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    // The lower bound is 29, not 30, to allow for rounding in the measured time. Anything near a
    // second would mean the whole wait was counted as busy.
    EXPECT_GE(meter.longestMs(), 29.0);
    EXPECT_LT(meter.longestMs(), 1000.0);
    // Writing the line resets the second's maximum to 0. The paint count is 0 because no widget
    // was shown.
    meter.flushLine();
    EXPECT_EQ(meter.longestMs(), 0.0);
    EXPECT_EQ(meter.paints(), 0);

    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The file ends with a newline, so splitting leaves an empty last element, and the line just
    // written sits second from the end.
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    const QByteArray& line = lines[lines.size() - 2];
    EXPECT_TRUE(line.contains(" longest_ms=")) << line.constData();
    EXPECT_TRUE(line.contains(" paints=0 sampling_ms=")) << line.constData();
    // Takes the text after the first '=' up to the next space as the logged `longest_ms` value.
    const double logged = line.split('=')[1].split(' ')[0].toDouble();
    EXPECT_GE(logged, 29.0);
}

TEST(StatusImage, TheTrayIsHandedAnImageOnlyWhenItChanges) {
    test::LaunchedApp app;
    AppDelegate& delegate = *app.delegate;
    const test::FakeStatusItem* item = app.item;
    ASSERT_NE(item, nullptr);
    // The first refresh may hand over an image. The counts taken after it are the baseline that
    // the repeated refreshes below must not raise.
    delegate.refreshStatusImage();
    const int images = item->imageCount;
    const int tips = item->toolTipCount;
    EXPECT_GE(images, 1);
    delegate.refreshStatusImage();
    delegate.refreshStatusImage();
    // The image and tooltip are unchanged, so neither is handed over again.
    EXPECT_EQ(item->imageCount, images);
    EXPECT_EQ(item->toolTipCount, tips);
    // Where the icon sits is a round trip to the display server: asked once
    // in ten refreshes, not on each.
    const int queries = item->placeQueries;
    // Twenty refreshes at one query per ten should give about two. One is allowed, depending on
    // where the count stood at the baseline.
    for (int i = 0; i < 20; ++i) delegate.refreshStatusImage();
    EXPECT_LE(item->placeQueries - queries, 2);
    EXPECT_GE(item->placeQueries - queries, 1);
}
