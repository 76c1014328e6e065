// The dashboard's monitoring pages (History, Sensors, Memory, Power, Network,
// Fans): their rules as tables, and their widget trees on fixed telemetry
// with fake services (no real signal, purge or reveal).
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

#include "core/settings.h"
#include "platform/process_name_lookup.h"
#include "platform/tool_paths.h"
#include "services/AIService.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/fake_desktop_services.h"
#include "support/fake_process_lookup.h"
#include "support/fake_signal_sender.h"
#include "support/test_env.h"
#include "ui/ProcessRow.h"
#include "ui/SparklineView.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/FansPage.h"
#include "ui/dashboard/HistoryPage.h"
#include "ui/dashboard/MemoryPage.h"
#include "ui/dashboard/NetworkPage.h"
#include "ui/dashboard/PowerPage.h"
#include "ui/dashboard/SensorsPage.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/dashboard/monitor_rules.h"
#include "ui/ui_fixtures.h"

using namespace vigil;
using namespace vigil::MonitorRules;
using vigil::test::MonitorRig;
using vigil::test::StatsRig;

namespace {

// Non-finite values that the rule tables feed in to check that figures come out as the "--"
// placeholder instead of a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A dashboard context on a still telemetry provider and a scripted monitor.
struct Rig {
    // Declared first, so the fake command runner is installed before the other members are built.
    // The power and network tests later count the lsof calls it recorded through this pointer.
    std::shared_ptr<test::FakeCommandRunner> runner = test::FakeCommandRunner::install();
    StatsRig stats;
    MonitorRig mon;
    test::FakeDesktopServices desktop;
    DashboardContext ctx;
    // Settings::shared() is one store for the whole process, so an earlier test may have left
    // advanced mode on. Every Rig resets it because the Sensors and Memory row counts assume the
    // basic set of rows.
    Rig() {
        Settings::shared().setValue(SettingKeys::AdvancedMode, false);
        // The context holds raw pointers into objects the Rig owns, so a page built on rig.ctx
        // must not outlive the Rig it came from.
        ctx.statsProvider = stats.stats.get();
        ctx.processMonitor = mon.monitor.get();
        ctx.themeManager = &ThemeManager::shared();
        ctx.desktop = &desktop;
    }
    // Shorthand for the still provider, whose setters the tests call to push telemetry into the
    // pages.
    SystemStatsProvider& s() { return *stats.stats; }
};

// The name is derived from the pid, so two records with the same pid also get the same name. The
// stability check below renames them by hand to tell them apart.
ProcessInfoData proc(qint32 pid, double cpu = 1.0) {
    ProcessInfoData p;
    p.id = pid;
    p.name = QStringLiteral("p%1").arg(pid);
    p.cpuUsage = cpu;
    return p;
}

// Reduces a list to its pids in order, so ordering rules can be compared as one QList.
QList<qint64> pids(const QList<ProcessInfoData>& list) {
    QList<qint64> out;
    for (const auto& p : list) out << p.id;
    return out;
}

// Joins each row as title|subtitle|value, so a whole row list, in order, is compared as a single
// QStringList.
QStringList texts(const QList<SensorRow*>& rows) {
    QStringList out;
    for (SensorRow* r : rows) out << r->title() + "|" + r->subtitle() + "|" + r->value();
    return out;
}

// ASSERT_NE inside a void helper only returns from the helper; the calling test goes on, but the
// failure is still recorded.
void click(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    b->click();
}

}  // namespace

// ---------------------------------------------------------------- rules

TEST(MonitorRules, WholeNumbersTruncateAndGuardNonFiniteFigures) {
    // One row of the wholeWithUnit table: an input figure, the unit to append, and the exact text
    // expected.
    struct Case {
        double value;
        const char* unit;
        const char* expected;
    };
    // Fractions are cut toward zero, not rounded: 99.9 gives 99 and -3.7 gives -3. A value just
    // below zero such as -0.5 shows as "0%". NaN, both infinities and a huge finite value like
    // 1e300 all show "--" before the unit.
    const Case cases[] = {
        {99.9, "%", "99%"},     {75.99, "°C", "75°C"}, {47.8, "°", "47°"},  {100.0, "%", "100%"},
        {0.0, "%", "0%"},       {-0.5, "%", "0%"},     {-3.7, "°C", "-3°C"}, {kNaN, "%", "--%"},
        {kInf, "°C", "--°C"},   {-kInf, "%", "--%"},   {1e300, "%", "--%"},
    };
    // Streaming the input value means a failing row reports which figure broke.
    for (const Case& c : cases)
        EXPECT_EQ(wholeWithUnit(c.value, QString::fromUtf8(c.unit)), QString::fromUtf8(c.expected)) << c.value;
}

// mayActOn(pid, ownPid) refuses zero, negative pids and pid 1, and refuses a pid equal to our own.
// Pid 2 is the lowest allowed, and a neighbour of our own pid (4243) is allowed.
TEST(MonitorRules, ActingOnAProcessNeedsPidTwoOrMoreAndNotOurOwn) {
    EXPECT_FALSE(mayActOn(0, 4242));
    EXPECT_FALSE(mayActOn(1, 4242));
    EXPECT_FALSE(mayActOn(-5, 4242));
    EXPECT_FALSE(mayActOn(4242, 4242));
    EXPECT_TRUE(mayActOn(2, 4242));
    EXPECT_TRUE(mayActOn(4243, 4242));
}

// The load text keeps one decimal with rounding: 37.46 becomes 37.5, and whole loads still show
// ".0".
TEST(MonitorRules, SnapshotTextsShowTheTimeWithSecondsAndOneDecimalOfLoad) {
    EXPECT_EQ(snapshotLoadText(37.46), QStringLiteral("CPU: 37.5%"));
    EXPECT_EQ(snapshotLoadText(100.0), QStringLiteral("CPU: 100.0%"));
    EXPECT_EQ(snapshotLoadText(0.0), QStringLiteral("CPU: 0.0%"));
    // The same instant is formatted by the locale's time format with seconds. German and French
    // give a 24-hour clock; US English gives a 12-hour clock with a PM suffix and no leading zero
    // on the hour.
    const QDateTime at(QDate(2026, 12, 14), QTime(17, 5, 9));
    EXPECT_EQ(timeOfDayText(at, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("17:05:09"));
    EXPECT_EQ(timeOfDayText(at, QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("5:05:09 PM"));
    EXPECT_EQ(timeOfDayText(at, QLocale(QLocale::French, QLocale::France)), QStringLiteral("17:05:09"));
}

// sensorsProcesses keeps the input order and cuts to ten. With pids 100 to 111 the tenth entry is
// 109, and a short list of three comes back unsorted as given.
TEST(MonitorRules, SensorsListTheFirstTenProcessesInTheMonitorsOrder) {
    QList<ProcessInfoData> twelve;
    for (int i = 0; i < 12; ++i) twelve << proc(100 + i);
    EXPECT_EQ(sensorsProcesses(twelve).size(), 10);
    EXPECT_EQ(sensorsProcesses(twelve).last().id, 109);
    EXPECT_EQ(pids(sensorsProcesses({proc(3), proc(1), proc(2)})), QList<qint64>({3, 1, 2}));
    EXPECT_TRUE(sensorsProcesses({}).isEmpty());
}

// memoryProcesses sorts by pid from highest to lowest and keeps five. Of the seven here, the two
// smallest pids, 64 and 3, drop out.
TEST(MonitorRules, MemoryListsFiveProcessesByPidHighestFirst) {
    const QList<ProcessInfoData> seven = {proc(120), proc(4511), proc(87), proc(900), proc(3), proc(2201), proc(64)};
    EXPECT_EQ(pids(memoryProcesses(seven)), QList<qint64>({4511, 2201, 900, 120, 87}));
    // With fewer than five processes all are kept, still highest pid first.
    EXPECT_EQ(pids(memoryProcesses({proc(5), proc(9)})), QList<qint64>({9, 5}));
    // Stable: equal pids keep their order (names tell them apart).
    ProcessInfoData a = proc(7), b = proc(7);
    // Renaming is needed because proc() gives both records the name "p7".
    a.name = "first";
    b.name = "second";
    const auto same = memoryProcesses({a, b});
    EXPECT_EQ(same[0].name, QStringLiteral("first"));
    EXPECT_EQ(same[1].name, QStringLiteral("second"));
}

// pressureIsHigh is strictly above 70, so exactly 70.0 is not high, and NaN is not high either.
// pressureFill divides by 100 and clamps to the range 0 to 1, with NaN giving an empty bar.
TEST(MonitorRules, PressureBarAndUsageLine) {
    EXPECT_FALSE(pressureIsHigh(70.0));
    EXPECT_TRUE(pressureIsHigh(70.1));
    EXPECT_FALSE(pressureIsHigh(kNaN));
    EXPECT_DOUBLE_EQ(pressureFill(42), 0.42);
    EXPECT_DOUBLE_EQ(pressureFill(150), 1.0);
    EXPECT_DOUBLE_EQ(pressureFill(-10), 0.0);
    EXPECT_DOUBLE_EQ(pressureFill(kNaN), 0.0);
    // The used figure keeps one rounded decimal, while the total is cut to a whole number: 15.99
    // shows as 15, and an infinite total shows "--".
    EXPECT_EQ(memoryUsageText(12.345, 16), QStringLiteral("12.3 GB / 16 GB"));
    EXPECT_EQ(memoryUsageText(12.345, 15.99), QStringLiteral("12.3 GB / 15 GB"));
    EXPECT_EQ(memoryUsageText(0, kInf), QStringLiteral("0.0 GB / -- GB"));
    // The success text prints two decimals and does not clamp, so a negative amount is shown as it
    // is.
    EXPECT_EQ(purgeSuccessText(2.5), QStringLiteral("Successfully optimized memory! Freed 2.50 GB of inactive RAM."));
    EXPECT_EQ(purgeSuccessText(-0.4), QStringLiteral("Successfully optimized memory! Freed -0.40 GB of inactive RAM."));
}

// shameRows sorts drains from largest to smallest and keeps three. In low power every kept drain
// is divided by three: 9.0 becomes 3.0, 7.5 becomes 2.5 and 3.0 becomes 1.0.
TEST(MonitorRules, WallOfShameKeepsTheThreeLargestDrainsAndDividesInLowPower) {
    const QMap<QString, double> five = {{"a", 1.0}, {"b", 9.0}, {"c", 3.0}, {"d", 7.5}, {"e", 0.5}};
    EXPECT_EQ(shameRows(five, false), (QList<ShameRow>{{"b", 9.0}, {"d", 7.5}, {"c", 3.0}}));
    EXPECT_EQ(shameRows(five, true), (QList<ShameRow>{{"b", 3.0}, {"d", 2.5}, {"c", 1.0}}));
    EXPECT_EQ(shameRows({{"x", 2.0}, {"y", 4.0}}, false), (QList<ShameRow>{{"y", 4.0}, {"x", 2.0}}));
    EXPECT_TRUE(shameRows({}, false).isEmpty());
    // The order of equal drains is not fixed, so the two tied top entries are compared as a set
    // and only the third place is checked exactly.
    const auto ties = shameRows({{"p", 5.0}, {"q", 5.0}, {"r", 1.0}, {"s", 0.1}}, false);
    ASSERT_EQ(ties.size(), 3);
    EXPECT_EQ(QSet<QString>({ties[0].name, ties[1].name}), QSet<QString>({"p", "q"}));
    EXPECT_EQ(ties[2].name, QStringLiteral("r"));
    // drainText gives two decimals followed by " units", so a third of 3.0 reads "1.00 units".
    EXPECT_EQ(drainText(3.0), QStringLiteral("3.00 units"));
    EXPECT_EQ(drainText(3.0 / 3), QStringLiteral("1.00 units"));
    EXPECT_EQ(chargeText(87), QStringLiteral("87%"));
    EXPECT_EQ(chargeText(100), QStringLiteral("100%"));
}

// isTrackerRemote takes only the remote text. It flags lowercase keyword hits anywhere in it, even
// inside longer words. Capitalised or uppercase forms, bare addresses, the idle placeholder and
// the empty string are not flagged.
TEST(MonitorRules, TrackerFlagIsCaseSensitiveAndReadsOnlyTheRemote) {
    struct Case {
        const char* remote;
        bool flagged;
    };
    // Each row pairs a remote string with whether a tracker icon is expected for it.
    const Case cases[] = {
        {"142.250.74.46:443", false},
        {"10.0.0.5:22->93.184.216.34:443", false},
        {"www.google.com:443", true},
        {"ads.tracker.example:80", true},
        {"googleads:443", true},
        {"xtrackery", true},
        {"Google.com:443", false},
        {"GOOGLE:443", false},
        {"Tracker.io:443", false},
        {"TRACKER:1", false},
        {"No external connections", false},
        {"", false},
    };
    // The remote is streamed on failure, so the failing row is named.
    for (const Case& c : cases) EXPECT_EQ(isTrackerRemote(QString::fromUtf8(c.remote)), c.flagged) << c.remote;
}

// plainPid accepts only ASCII decimal digits, with leading zeros allowed ("007" gives 7). It
// refuses zero, signs, spaces, hex, decimals and non-ASCII digits. The value must fit qint32:
// 2147483647 passes, and one more fails.
TEST(MonitorRules, OnlyPlainPositiveDecimalPidsAreKillable) {
    struct Case {
        const char* text;
        std::optional<qint32> pid;
    };
    // A nullopt entry means the text must be refused outright.
    const Case cases[] = {
        {"1234", 1234},         {"1", 1},           {"2147483647", 2147483647}, {"007", 7},
        {"0", std::nullopt},    {"", std::nullopt}, {"+5", std::nullopt},       {"-5", std::nullopt},
        {" 5", std::nullopt},   {"5 ", std::nullopt}, {"5a", std::nullopt},     {"0x1F", std::nullopt},
        {"2147483648", std::nullopt}, {"99999999999", std::nullopt}, {"1.0", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit three
    };
    for (const Case& c : cases) EXPECT_EQ(plainPid(QString::fromUtf8(c.text)), c.pid) << c.text;
    // offersKill chains the two rules. "1" parses but is below pid 2, "4242" equals our own pid,
    // and "+77" fails to parse, so only "77" offers a kill button.
    EXPECT_FALSE(offersKill("0", 4242));
    EXPECT_FALSE(offersKill("", 4242));
    EXPECT_FALSE(offersKill("1", 4242));
    EXPECT_FALSE(offersKill("4242", 4242));
    EXPECT_FALSE(offersKill("+77", 4242));
    EXPECT_TRUE(offersKill("77", 4242));
}

// fanSpeed reads the first entry of the RPM list and gives 0 for an empty list. A second fan's
// figure is ignored.
TEST(MonitorRules, FanFigureCurveAndTurnSpeed) {
    EXPECT_EQ(fanSpeed({}), 0.0);
    EXPECT_EQ(fanSpeed({1234.9, 99}), 1234.9);
    // The RPM text cuts the fraction (1234.9 gives 1234). NaN and an oversized 1e30 both show
    // "--".
    EXPECT_EQ(fanSpeedText(1234.9), QStringLiteral("Fan Speed: 1234 RPM"));
    EXPECT_EQ(fanSpeedText(6812.7), QStringLiteral("Fan Speed: 6812 RPM"));
    EXPECT_EQ(fanSpeedText(0), QStringLiteral("Fan Speed: 0 RPM"));
    EXPECT_EQ(fanSpeedText(kNaN), QStringLiteral("Fan Speed: -- RPM"));
    EXPECT_EQ(fanSpeedText(1e30), QStringLiteral("Fan Speed: -- RPM"));
    EXPECT_EQ(curveName(true), QStringLiteral("TURBO OVERRIDE"));
    EXPECT_EQ(curveName(false), QStringLiteral("macOS System Auto"));
    // The turn period is 0.4 s under the override and 1.2 s on the automatic curve. The
    // FanSymbol's turnMs of 400 and 1200 in the Fans tests come from these.
    EXPECT_EQ(turnSeconds(true), 0.4);
    EXPECT_EQ(turnSeconds(false), 1.2);
}

// listedNameMatches(listed, name, command): the listed name matches if it equals the process name,
// equals the full command, or equals the command cut to its first nine characters. A shorter
// prefix such as "ollama" is not enough, and empty names never match.
TEST(MonitorRules, ListedNameMatchesTheProcessOrItsCutCommandColumn) {
    EXPECT_TRUE(listedNameMatches("firefox", "firefox", ""));
    EXPECT_TRUE(listedNameMatches("ollama_llama_server", "ollama_llama_se", "ollama_llama_server"));
    EXPECT_TRUE(listedNameMatches("ollama_ll", "ollama_llama_se", "ollama_llama_server"));  // cut to nine
    EXPECT_FALSE(listedNameMatches("ollama", "ollama_llama_se", "ollama_llama_server"));  // not cut: must equal
    EXPECT_FALSE(listedNameMatches("firefox", "bash", "bash"));
    EXPECT_FALSE(listedNameMatches("", "", ""));
}

TEST(MonitorRules, ProcEntryOfOnePidTellsWhetherItIsStillTheListedProcess) {
    // A temporary folder stands in for the proc tree that ProcProcessNameLookup reads. Pid 321
    // gets a comm file ending in a newline and a cmdline of NUL-separated arguments.
    QTemporaryDir proc;
    QDir(proc.path()).mkpath("321");
    QFile comm(proc.path() + "/321/comm");
    ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
    comm.write("curl\n");
    comm.close();
    QFile cmd(proc.path() + "/321/cmdline");
    ASSERT_TRUE(cmd.open(QIODevice::WriteOnly));
    // The length 34 is passed explicitly because the literal has embedded NULs, and a plain char*
    // constructor would stop at the first one. The parts are 13 characters plus a NUL, then 19
    // plus a NUL.
    cmd.write(QByteArray("/usr/bin/curl\0https://example.org\0", 34));
    cmd.close();
    ProcProcessNameLookup lookup(proc.path());
    // The trailing newline in comm does not spoil the match. A pid with no folder (322) or pid 0
    // answers false.
    EXPECT_TRUE(lookup.pidHasName(321, "curl"));
    EXPECT_FALSE(lookup.pidHasName(321, "firefox"));
    EXPECT_FALSE(lookup.pidHasName(322, "curl"));  // gone
    EXPECT_FALSE(lookup.pidHasName(0, "curl"));
}

// ---------------------------------------------------------------- Sensors

TEST(SensorsPage, FiguresFormsAndAdvancedRows) {
    // Each setter pushes one figure into the still provider before the page is built, so the first
    // render shows them.
    Rig rig;
    auto& s = rig.s();
    s.setCpuUsage(99.9);
    s.setSocTemperature(75.99);
    s.setAneUsage(12.7);
    s.setPowerDraw(0.0);
    s.setPClusterUsage(44.4);
    s.setEClusterUsage(8.9);
    s.setGpuTemperature(61.2);
    s.setSsdTemperature(39.9);
    s.setThrottlingStatus(0.0);
    SensorsPage page(rig.ctx);
    // The large SoC figure cuts 75.99 to "75°". The three gauges use the same cutting rule: 99.9
    // gives 99% and 12.7 gives 12%.
    EXPECT_EQ(page.socValue()->text(), QStringLiteral("75°"));
    ASSERT_EQ(page.gauges().size(), 3);
    EXPECT_EQ(page.gauges()[0]->title(), QStringLiteral("CPU"));
    EXPECT_EQ(page.gauges()[0]->value(), QStringLiteral("99%"));
    EXPECT_EQ(page.gauges()[1]->title(), QStringLiteral("TEMP"));
    EXPECT_EQ(page.gauges()[1]->value(), QStringLiteral("75°"));
    EXPECT_EQ(page.gauges()[2]->title(), QStringLiteral("ANE"));
    EXPECT_EQ(page.gauges()[2]->value(), QStringLiteral("12%"));
    // A draw of 0 counts as 1 W: the efficiency equals the load.
    EXPECT_EQ(texts(page.sensorRows()),
              QStringList({"TEMPERATURE|Average SoC|75°C", "EFFICIENCY|P/W Ratio|99.90", "POWER DRAW|Total SoC|0.00 W",
                           "CLUSTERS|P-Core Avg|44%", "CLUSTERS|E-Core Avg|8%"}));
    // The page is never shown, so the divider is checked as either hidden or not visible relative
    // to the page.
    EXPECT_TRUE(page.advancedDivider()->isHidden() || !page.advancedDivider()->isVisibleTo(&page));

    // Switching the shared setting takes effect only after processEvents, when the page rebuilds
    // its rows. The advanced rows cut their figures the same way: 61.2 gives 61°C and 39.9 gives
    // 39°C.
    Settings::shared().setValue(SettingKeys::AdvancedMode, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(page.sensorRows()),
              QStringList({"TEMPERATURE|Average SoC|75°C", "EFFICIENCY|P/W Ratio|99.90", "POWER DRAW|Total SoC|0.00 W",
                           "CLUSTERS|P-Core Avg|44%", "CLUSTERS|E-Core Avg|8%", "GPU TEMP|Core Cluster|61°C",
                           "SSD TEMP|NAND Flash|39°C", "THROTTLING|Freq Cap|0%"}));
    EXPECT_TRUE(page.advancedDivider()->isVisibleTo(&page));
    // The setting is turned back off, and the page drops back to its five basic rows, so later
    // tests start from the basic set.
    Settings::shared().setValue(SettingKeys::AdvancedMode, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.sensorRows().size(), 5);

    // Three tips; only the first one's opening and the whole of the third are pinned here.
    EXPECT_EQ(page.tips()->title(), QStringLiteral("Active Optimization Tips"));
    ASSERT_EQ(page.tips()->tips().size(), 3);
    EXPECT_TRUE(page.tips()->tips()[0].startsWith(QStringLiteral("❄️ Freeze Model: Click the Snowflake icon")));
    EXPECT_EQ(page.tips()->tips()[2], QStringLiteral("🚀 Proactive Optimization ('PO'): Vigilometer automatically "
                                                     "deprioritizes non-essential worker threads (`nice +10`)."));
}

// The forecast needs CPU above 80 and temperature above 75 to predict throttling. Otherwise CPU
// above 50 means "expected to rise", and anything at or below 50 is optimal whatever the
// temperature: 50.0 at 99 degrees is still optimal.
TEST(SensorsPage, ThermalForecastThresholdsAreStrict) {
    Rig rig;
    SensorsPage page(rig.ctx);
    struct Case {
        double cpu, temp;
        const char* text;
    };
    // Each row gives a CPU load, a SoC temperature and the forecast text expected for that pair.
    const Case cases[] = {
        {80.0, 90, "Temperature stable, but expected to rise. Monitoring closely."},
        {80.1, 75.0, "Temperature stable, but expected to rise. Monitoring closely."},
        {80.1, 75.1, "Thermal throttling predicted in 4 minutes. Initiating preemptive fan curve."},
        {50.0, 99, "Thermals optimal. Passive cooling sufficient."},
        {50.1, 20, "Temperature stable, but expected to rise. Monitoring closely."},
        {0, 0, "Thermals optimal. Passive cooling sufficient."},
    };
    // One page serves all rows. processEvents lets the provider's change reach it before each text
    // is read.
    for (const Case& c : cases) {
        rig.s().setCpuUsage(c.cpu);
        rig.s().setSocTemperature(c.temp);
        QCoreApplication::processEvents();
        EXPECT_EQ(page.forecast()->text(), QString::fromUtf8(c.text)) << c.cpu << " " << c.temp;
    }
}

TEST(SensorsPage, OneRedrawPerSampleAndTheSparklineFollowsTheHistory) {
    Rig rig;
    SensorsPage page(rig.ctx);
    const int before = page.figureRefreshCount();
    const int procsBefore = page.processRefreshCount();
    // One sample sets many figures in one pass of the event loop.
    rig.s().setCpuUsage(12);
    rig.s().setSocTemperature(50);
    rig.s().setAneUsage(3);
    rig.s().setPowerDraw(4);
    rig.s().setCpuHistory(QList<double>(60, 12.0));
    QCoreApplication::processEvents();
    // The five setters above count as one sample, so the figures are redrawn once and not five
    // times.
    EXPECT_EQ(page.figureRefreshCount(), before + 1);
    EXPECT_EQ(page.processRefreshCount(), procsBefore);  // the process list waits for the monitor
    // The sparkline takes the CPU history list exactly as set, drawn in blue at a fixed height of
    // 40.
    EXPECT_EQ(page.sparkline()->data(), QList<double>(60, 12.0));
    EXPECT_EQ(page.sparkline()->color(), kit::blue());
    EXPECT_EQ(page.sparkline()->height(), 40);
    // At the content column's width the right panel keeps exactly 300 points.
    page.resize(670, 900);
    // WA_DontShowOnScreen lets show() run the layout with no visible window. At a width of 670 the
    // right panel is fixed at 300 and the left panel takes the rest.
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.findChild<QWidget*>("sensorsRightPanel")->width(), 300);
    EXPECT_GT(page.findChild<QWidget*>("sensorsLeftPanel")->width(), 300);
}

// The page shows at most ten rows from the monitor and offers freeze buttons only where mayActOn
// allows.
TEST(SensorsPage, TenProcessRowsWithGuardedFreezeButtons) {
    Rig rig;
    SensorsPage page(rig.ctx);
    // The page judges "our own" pid against this value rather than the real process.
    page.setOwnPid(4242);
    // Four frozen processes stay listed beside the eight busiest: twelve rows in the monitor.
    for (qint32 pid : {501, 502, 503, 504}) {
        // Each pid is marked alive in the rig before being suspended. Each toggle appends the pid
        // to rig.mon.stopped, which the end of the test checks.
        rig.mon.alive.insert(pid);
        rig.mon.monitor->toggleSuspend(pid);
    }
    // Eight busy workers with falling loads (90, 89, and so on), plus the four frozen pids at zero
    // load.
    QList<test::ProcessLine> lines;
    for (int i = 0; i < 8; ++i) lines.append({qint32(1000 + i), 90.0 - i, QStringLiteral("/usr/bin/worker%1").arg(i)});
    for (qint32 pid : {501, 502, 503, 504}) lines.append({pid, 0.0, QStringLiteral("/usr/bin/frozen%1").arg(pid)});
    rig.mon.publish(lines);
    // The monitor keeps the suspended processes beside the eight busiest, giving twelve, but the
    // page cuts to ten.
    ASSERT_EQ(rig.mon.monitor->topProcesses().size(), 12);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.processRows()->keys().size(), 10);
    // The row name is the last part of the command path, and the value is the load with one
    // decimal and "%".
    EXPECT_EQ(page.processRow(0)->name(), QStringLiteral("worker0"));
    EXPECT_EQ(page.processRow(0)->value(), QStringLiteral("90.0%"));
    EXPECT_TRUE(page.processRow(0)->hasFreezeButton());

    // Three processes: three rows; pid 1 and our own get no button.
    rig.mon.publish({{1, 5.0, "/sbin/init"}, {4242, 4.0, "/usr/bin/vigilometer"}, {777, 3.0, "/usr/bin/make"}});
    // The page keeps the monitor's order: 1, 4242, 777. Pid 1 fails the pid-2 floor and 4242 is
    // our own pid, so only 777 gets a button.
    QCoreApplication::processEvents();
    QList<qint64> shown = page.processRows()->keys();
    ASSERT_EQ(shown, QList<qint64>({1, 4242, 777}));
    auto rowFor = [&](qint64 pid) { return static_cast<ProcessRow*>(page.processRows()->row(pid)); };
    EXPECT_FALSE(rowFor(1)->hasFreezeButton());
    EXPECT_FALSE(rowFor(4242)->hasFreezeButton());
    ASSERT_TRUE(rowFor(777)->hasFreezeButton());
    // Clicking the freeze button calls the monitor's suspend toggle, so 777 is stopped after the
    // four from the setup and joins the suspended set.
    rowFor(777)->freezeButton()->click();
    EXPECT_EQ(rig.mon.stopped, QList<qint32>({501, 502, 503, 504, 777}));
    EXPECT_TRUE(rig.mon.monitor->suspendedPids().contains(777));
}

// ---------------------------------------------------------------- Memory

TEST(MemoryPage, CardsPressureBarAndSwapRows) {
    // Memory figures are given in GB. The cards round to two decimals: 6.314 gives 6.31 and 1.456
    // gives 1.46.
    Rig rig;
    auto& s = rig.s();
    s.setMemoryApp(6.314);
    s.setMemoryWired(2.1);
    s.setMemoryCompressed(1.456);
    s.setMemoryUsed(12.345);
    s.setMemoryTotal(16);
    s.setMemoryPressure(70.0);
    s.setMemorySwap(1.0);
    MemoryPage page(rig.ctx);
    ASSERT_EQ(page.memoryCards().size(), 3);
    EXPECT_EQ(page.memoryCards()[0]->title(), QStringLiteral("App Memory"));
    EXPECT_EQ(page.memoryCards()[0]->value(), QStringLiteral("6.31 GB"));
    EXPECT_EQ(page.memoryCards()[0]->color(), kit::blue());
    EXPECT_EQ(page.memoryCards()[1]->title(), QStringLiteral("Wired"));
    EXPECT_EQ(page.memoryCards()[1]->value(), QStringLiteral("2.10 GB"));
    EXPECT_EQ(page.memoryCards()[1]->color(), kit::orange());
    EXPECT_EQ(page.memoryCards()[2]->title(), QStringLiteral("Compressed"));
    EXPECT_EQ(page.memoryCards()[2]->value(), QStringLiteral("1.46 GB"));
    // At exactly 70 the pressure is not high, so the bar is green and filled to 0.70.
    EXPECT_EQ(page.pressureText()->text(), QStringLiteral("70%"));
    EXPECT_EQ(page.usageText()->text(), QStringLiteral("12.3 GB / 16 GB"));
    EXPECT_EQ(page.pressureBar()->fillColor(), kit::green());
    EXPECT_DOUBLE_EQ(page.pressureBar()->fraction(), 0.70);
    EXPECT_EQ(page.pressureBar()->height(), 8);

    // At 70.1 the text still cuts to "70%", but the bar turns red because the rule is strictly
    // above 70. A total of 15.99 now cuts to 15.
    s.setMemoryPressure(70.1);
    s.setMemoryTotal(15.99);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.pressureText()->text(), QStringLiteral("70%"));
    EXPECT_EQ(page.pressureBar()->fillColor(), kit::red());
    EXPECT_EQ(page.usageText()->text(), QStringLiteral("12.3 GB / 15 GB"));

    // The basic view shows only the swap row. Advanced mode adds two more rows whose figures the
    // test never sets on the provider.
    EXPECT_EQ(texts(page.swapRows()), QStringList({"SWAP|Swap Used|1.00 GB"}));
    Settings::shared().setValue(SettingKeys::AdvancedMode, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(page.swapRows()),
              QStringList({"SWAP|Swap Used|1.00 GB", "KERNEL|Kernel Tasks|844 MB", "PAGE OUTS|Page-ins/outs|1.2 GB"}));
    EXPECT_TRUE(page.advancedDivider()->isVisibleTo(&page));
    Settings::shared().setValue(SettingKeys::AdvancedMode, false);

    // The third card and the purge gradient follow the theme's accent.
    ThemeManager::shared().setCurrentTheme(AppTheme::Cyberpunk);
    // After the theme change, the third card takes the Cyberpunk accent colour; Standard is
    // restored for later tests.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.memoryCards()[2]->color(), AppTheme(AppTheme::Cyberpunk).accentColor());
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);

    // Two tips under the memory-specific title.
    EXPECT_EQ(page.tips()->title(), QStringLiteral("Active Memory Optimization Tips"));
    EXPECT_EQ(page.tips()->tips().size(), 2);
}

// Unlike the Sensors page, the Memory page reorders by pid and shows five.
TEST(MemoryPage, FiveProcessesByPidWithGuardedFreezeButtons) {
    Rig rig;
    MemoryPage page(rig.ctx);
    // With 4242 set as our own pid, the second publication below can check that this pid gets no
    // freeze button.
    page.setOwnPid(4242);
    rig.mon.publish({{120, 9.0, "/a/p120"},
                     {4511, 8.0, "/a/p4511"},
                     {87, 7.0, "/a/p87"},
                     {900, 6.0, "/a/p900"},
                     {3, 5.0, "/a/p3"},
                     {2201, 4.0, "/a/p2201"},
                     {64, 3.0, "/a/p64"}});
    QCoreApplication::processEvents();
    // Sorted by pid from highest to lowest, the top five are 4511, 2201, 900, 120 and 87,
    // independent of their loads.
    EXPECT_EQ(page.processRows()->keys(), QList<qint64>({4511, 2201, 900, 120, 87}));
    EXPECT_EQ(page.processRow(0)->name(), QStringLiteral("p4511"));
    // Memory rows add " CPU" after the load and use the memorychip symbol.
    EXPECT_EQ(page.processRow(0)->value(), QStringLiteral("8.0% CPU"));
    EXPECT_EQ(page.processRow(0)->symbolView()->symbolName(), QStringLiteral("memorychip"));

    // Pid 0, pid 1 and our own pid all fail mayActOn. Sorted descending they list as 4242, 1, 0,
    // and none of them gets a button.
    rig.mon.publish({{1, 1.0, "/sbin/init"}, {4242, 2.0, "/usr/bin/vigilometer"}, {0, 0.0, "kernel"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(page.processRows()->keys(), QList<qint64>({4242, 1, 0}));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(page.processRow(i)->hasFreezeButton()) << i;

    // An empty publication empties the list rather than keeping the old rows.
    rig.mon.publish({});
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.processRows()->keys().isEmpty());
}

// Purge state lives on the DashboardContext. The page mirrors it: a busy label, a disabled button
// and a spinner while the purge runs, then a success line.
TEST(MemoryPage, PurgeShowsBusyThenTheComputedAmountThenHidesTheLine) {
    Rig rig;
    rig.s().setMemoryUsed(12.0);
    MemoryPage page(rig.ctx);
    page.show();
    EXPECT_EQ(page.purgeButton()->labelText(), QStringLiteral("Purge RAM"));
    // The click flips the context's flags at once, before the purge has a result.
    click(page.purgeButton());
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.ctx.isOptimizingMemory);
    EXPECT_FALSE(rig.ctx.showMemorySuccess);
    EXPECT_EQ(page.purgeButton()->labelText(), QStringLiteral("Optimizing..."));
    EXPECT_FALSE(page.purgeButton()->isEnabled());
    EXPECT_TRUE(page.purgeButton()->spinner()->isVisibleTo(&page));
    // The used figure falls by 2.5 GB while the purge runs.
    rig.s().setMemoryUsed(9.5);
    // The amount freed is the used figure at the start minus the figure at the end: 12.0 − 9.5 =
    // 2.5. The wait is capped at four seconds.
    ASSERT_TRUE(test::waitUntil([&] { return rig.ctx.showMemorySuccess; }, 4000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.ctx.isOptimizingMemory);
    EXPECT_DOUBLE_EQ(rig.ctx.purgedAmount, 2.5);
    EXPECT_TRUE(page.isSuccessShown());
    EXPECT_EQ(page.successLine()->label()->text(),
              QStringLiteral("Successfully optimized memory! Freed 2.50 GB of inactive RAM."));
    EXPECT_EQ(page.purgeButton()->labelText(), QStringLiteral("Purge RAM"));
    EXPECT_TRUE(page.purgeButton()->isEnabled());

    // A second purge whose used figure rose meanwhile shows a negative amount,
    // and its line goes away after the linger.
    startMemoryPurge(rig.ctx, 200);
    // Starting a new purge hides the previous success line straight away.
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.isSuccessShown());
    // Used memory rises from 9.5 to 9.9, so the freed amount comes out as −0.40 and is shown
    // unclamped.
    rig.s().setMemoryUsed(9.9);
    ASSERT_TRUE(test::waitUntil([&] { return rig.ctx.showMemorySuccess; }, 4000));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.successLine()->label()->text(),
              QStringLiteral("Successfully optimized memory! Freed -0.40 GB of inactive RAM."));
    // The success flag clears by itself after a linger, and the line hides with it.
    ASSERT_TRUE(test::waitUntil([&] { return !rig.ctx.showMemorySuccess; }, 2000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.isSuccessShown());
}

// The purge runs on the context, so deleting the page mid-purge neither stops it nor loses its
// result.
TEST(MemoryPage, PurgeOutlivesThePageAndEndsQuietlyWithTheDashboard) {
    Rig rig;
    rig.s().setMemoryUsed(8.0);
    {
        // Built on the heap so it can be deleted while its purge is still running.
        auto* page = new MemoryPage(rig.ctx);
        click(page->purgeButton());
        delete page;  // left while the purge runs
    }
    // 8.0 to 6.0 gives the 2.0 GB checked below, measured with no page alive.
    rig.s().setMemoryUsed(6.0);
    ASSERT_TRUE(test::waitUntil([&] { return rig.ctx.showMemorySuccess; }, 4000));
    EXPECT_FALSE(rig.ctx.isOptimizingMemory);
    EXPECT_DOUBLE_EQ(rig.ctx.purgedAmount, 2.0);
    // A new page shows the shell's flags.
    MemoryPage again(rig.ctx);
    // A page built after the purge reads the context's success flag and amount when it is
    // constructed.
    EXPECT_TRUE(again.isSuccessShown());
    EXPECT_EQ(again.successLine()->label()->text(),
              QStringLiteral("Successfully optimized memory! Freed 2.00 GB of inactive RAM."));

    // The dashboard closes during a purge: nothing is written afterwards.
    auto* ctx = new DashboardContext;
    // Only the provider is set; the purge needs nothing else from the context.
    ctx->statsProvider = rig.stats.stats.get();
    startMemoryPurge(*ctx, 100);
    EXPECT_TRUE(ctx->isOptimizingMemory);
    // The context is deleted while isOptimizingMemory is still true.
    delete ctx;
    // Spinning the event loop lets any pending purge step run after the deletion. The test only
    // requires that this passes without a crash.
    test::spinFor(1800);
    SUCCEED();
}

// ---------------------------------------------------------------- Power

TEST(PowerPage, FiguresAndTheLowPowerSwitchWithOneImmediateSample) {
    // The battery and load figures are set before the page is built, so the first render shows
    // them.
    Rig rig;
    auto& s = rig.s();
    s.setBatteryPercentage(100);
    s.setBatteryIsCharging(true);
    s.setPowerDraw(0);
    s.setCpuUsage(37.6);
    PowerPage page(rig.ctx);
    EXPECT_EQ(page.chargeText()->text(), QStringLiteral("100%"));
    EXPECT_EQ(page.chargingText()->text(), QStringLiteral("Charging"));
    EXPECT_EQ(page.chargingText()->color(), kit::green());
    // A draw of 0 is treated as 1 W, so the efficiency equals the CPU load of 37.6.
    EXPECT_EQ(page.powerText()->text(), QStringLiteral("0.00 W"));
    EXPECT_EQ(page.efficiencyText()->text(), QStringLiteral("Efficiency: 37.6 ops/W"));
    s.setBatteryIsCharging(false);
    s.setBatteryPercentage(87);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.chargeText()->text(), QStringLiteral("87%"));
    EXPECT_EQ(page.chargingText()->text(), QStringLiteral("Discharging"));
    // The charging label stays green when discharging too.
    EXPECT_EQ(page.chargingText()->color(), kit::green());

    EXPECT_EQ(page.switchCard()->titleLabel()->text(), QStringLiteral("Energy Saving / Low Power Mode"));
    EXPECT_FALSE(page.switchCard()->isOn());
    EXPECT_FALSE(page.switchCard()->banner()->isVisibleTo(&page));
    // The lsof path is read through ToolPaths, so the runner calls can be matched against the same
    // path the provider uses.
    const QString lsof = ToolPaths::shared().path(Tools::Lsof);
    // Toggling sets low power on the provider and takes one full sample at once. Each sample lists
    // connections with lsof once, so the count goes to 1 here and 2 after switching off.
    page.switchCard()->toggle()->click();
    EXPECT_TRUE(s.isLowPowerModeEnabled());
    // One full sample at once: its connection step ran once.
    EXPECT_EQ(rig.runner->callsTo(lsof).size(), 1u);
    // The banner shows only while low power is on.
    EXPECT_TRUE(page.switchCard()->banner()->isVisibleTo(&page));
    EXPECT_EQ(page.switchCard()->banner()->label()->text(),
              QStringLiteral("Low Power Mode Active. Estimated Battery Extended by up to 4.5 Hours!"));
    page.switchCard()->toggle()->click();
    EXPECT_FALSE(s.isLowPowerModeEnabled());
    EXPECT_EQ(rig.runner->callsTo(lsof).size(), 2u);
    EXPECT_FALSE(page.switchCard()->banner()->isVisibleTo(&page));

    // The switch follows the provider when another screen changes it.
    s.setIsLowPowerModeEnabled(true);
    // A change made straight on the provider flips the switch and banner after the event loop
    // runs.
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.switchCard()->isOn());
    EXPECT_TRUE(page.switchCard()->banner()->isVisibleTo(&page));
    // Low power is switched off again so later tests start without it.
    s.setIsLowPowerModeEnabled(false);

    // Two tips under the power title.
    EXPECT_EQ(page.tips()->title(), QStringLiteral("Active Power Optimization Tips"));
    EXPECT_EQ(page.tips()->tips().size(), 2);
}

// The wall of shame reads the monitor's per-name drain figures and shows the top three.
TEST(PowerPage, WallOfShameShowsThreeRowsDividedInLowPower) {
    Rig rig;
    PowerPage page(rig.ctx);
    // Before any monitor data there are no rows at all, not even a placeholder.
    EXPECT_TRUE(page.shameRows().isEmpty());  // no placeholder
    // The monitor books drains per name on its ticks: give five names different loads.
    rig.mon.publish({{11, 90.0, "/bin/alpha"}, {12, 60.0, "/bin/beta"}, {13, 30.0, "/bin/gamma"},
                     {14, 15.0, "/bin/delta"}, {15, 3.0, "/bin/epsilon"}});
    // Running the event loop lets the page see the monitor's newly booked drains.
    QCoreApplication::processEvents();
    // The monitor books one drain per process name, taken from the last part of the command path,
    // so all five names are present.
    const QMap<QString, double> shame = rig.mon.monitor->batteryShameList();
    ASSERT_EQ(shame.size(), 5);
    // Each row is a pair of the name label and the drain label. The order follows the loads:
    // alpha, beta, gamma.
    auto rows = page.shameRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].first->text(), QStringLiteral("alpha"));
    EXPECT_EQ(rows[1].first->text(), QStringLiteral("beta"));
    EXPECT_EQ(rows[2].first->text(), QStringLiteral("gamma"));
    // Each row text goes through drainText, so it ends in " units".
    EXPECT_EQ(rows[0].second->text(), drainText(shame["alpha"]));
    EXPECT_TRUE(rows[0].second->text().endsWith(QStringLiteral(" units")));

    rig.s().setIsLowPowerModeEnabled(true);
    QCoreApplication::processEvents();
    rows = page.shameRows();
    // In low power only the shown figure is divided by three; the monitor's stored value for alpha
    // stays the same.
    EXPECT_EQ(rows[0].second->text(), drainText(shame["alpha"] / 3.0));
    EXPECT_DOUBLE_EQ(rig.mon.monitor->batteryShameList()["alpha"], shame["alpha"]);  // stored figures unchanged
    // Low power is switched off again so later tests start without it.
    rig.s().setIsLowPowerModeEnabled(false);
}

// ---------------------------------------------------------------- Network

TEST(NetworkPage, RatesPlaceholderAndTrackerRows) {
    // Zero rates and the idle placeholder connection give the page's resting look.
    Rig rig;
    auto& s = rig.s();
    s.setNetworkDownload(0);
    s.setNetworkUpload(0);
    // A connection is given as remote, status, process name and pid text.
    s.setActiveConnections({{"No external connections", "IDLE", "System", "0"}});
    NetworkPage page(rig.ctx);
    EXPECT_EQ(page.downloadCard()->title(), QStringLiteral("Download"));
    // Rates show one decimal in KB/s.
    EXPECT_EQ(page.downloadCard()->value(), QStringLiteral("0.0 KB/s"));
    EXPECT_EQ(page.downloadCard()->icon(), QStringLiteral("arrow.down.circle.fill"));
    EXPECT_EQ(page.downloadCard()->color(), kit::green());
    EXPECT_EQ(page.uploadCard()->value(), QStringLiteral("0.0 KB/s"));
    EXPECT_EQ(page.uploadCard()->color(), kit::blue());
    // The placeholder gets a single row of its own, shown like any other connection.
    ASSERT_EQ(page.connectionRows().size(), 1);
    ConnectionRow* idle = page.connectionRows()[0];
    EXPECT_EQ(idle->icon()->symbolName(), QStringLiteral("globe"));
    EXPECT_EQ(idle->icon()->color(), kit::blue());
    EXPECT_EQ(idle->remoteText()->text(), QStringLiteral("No external connections"));
    EXPECT_EQ(idle->badge()->label()->text(), QStringLiteral("System"));
    // The pid text is shown as given. "0" fails plainPid, so there is no kill button.
    EXPECT_EQ(idle->pidText()->text(), QStringLiteral("PID: 0"));
    EXPECT_EQ(idle->statusText()->text(), QStringLiteral("IDLE"));
    EXPECT_EQ(idle->statusText()->color(), kit::secondaryLabel());
    // Without a kill button the placeholder row cannot be acted on.
    EXPECT_FALSE(idle->hasKillButton());

    // 230.94 rounds to 230.9 in the download card.
    s.setNetworkDownload(230.94);
    // Four cases: a lowercase tracker hit, a capitalised non-hit, a row with an empty pid, and a
    // tracker hit whose pid has a plus sign.
    s.setActiveConnections({{"10.0.0.2:5000->www.google.com:443", "ESTABLISHED", "firefox", "3001"},
                            {"10.0.0.2:5001->Google.com:443", "ESTABLISHED", "firefox", "3001"},
                            {"10.0.0.2:5002->93.184.216.34:443", "ESTABLISHED", "curl", ""},
                            {"cdn.tracker.net:80", "SYN_SENT", "wget", "+12"}});
    QCoreApplication::processEvents();
    // The download card shows one rounded decimal.
    EXPECT_EQ(page.downloadCard()->value(), QStringLiteral("230.9 KB/s"));
    const auto rows = page.connectionRows();
    ASSERT_EQ(rows.size(), 4);
    // Tracker remotes get the warning eye in red, and ESTABLISHED status is coloured green.
    EXPECT_EQ(rows[0]->icon()->symbolName(), QStringLiteral("eye.trianglebadge.exclamationmark"));
    EXPECT_EQ(rows[0]->icon()->color(), kit::red());
    // ESTABLISHED is green; other states use the secondary label colour.
    EXPECT_EQ(rows[0]->statusText()->color(), kit::green());
    EXPECT_TRUE(rows[0]->hasKillButton());
    EXPECT_EQ(kit::helpText(rows[0]->killButton()),
              QStringLiteral("Instantly terminate process (kill -9) to drop this connection"));
    EXPECT_EQ(rows[1]->icon()->symbolName(), QStringLiteral("globe"));
    // An empty pid still shows the "PID: " prefix but offers no kill.
    EXPECT_EQ(rows[2]->pidText()->text(), QStringLiteral("PID: "));
    EXPECT_FALSE(rows[2]->hasKillButton());
    EXPECT_EQ(rows[3]->icon()->symbolName(), QStringLiteral("eye.trianglebadge.exclamationmark"));
    // SYN_SENT is not green, even on a tracker row.
    EXPECT_EQ(rows[3]->statusText()->color(), kit::secondaryLabel());
    EXPECT_FALSE(rows[3]->hasKillButton());  // "+12" is no plain pid

    // Our own pid gets no kill button.
    page.setOwnPid(3001);
    // Setting our own pid updates the existing rows, with no new sample needed.
    EXPECT_FALSE(page.connectionRows()[0]->hasKillButton());

    // Two tips under the network title.
    EXPECT_EQ(page.tips()->title(), QStringLiteral("Active Network Optimization Tips"));
    EXPECT_EQ(page.tips()->tips().size(), 2);
}

// Before signalling, a kill looks up the pid again and checks that it still belongs to the listed
// process name.
TEST(NetworkPage, KillRechecksThatThePidStillBelongsToTheListedProcess) {
    Rig rig;
    // Fakes replace the signal sender and the process lookup, so no real signal is sent.
    auto signals_ = test::FakeSignalSender::install();
    // The fake lookup answers each pid with the name registered below.
    auto lookup = test::FakeProcessLookup::install();
    lookup->addProcess(5555, "firefox");
    // The row lists 6666 as curl while the lookup says bash, so the kill must be refused.
    lookup->addProcess(6666, "bash");  // the listed curl's pid now runs something else
    rig.s().setActiveConnections({{"93.184.216.34:443", "ESTABLISHED", "firefox", "5555"},
                                  {"1.1.1.1:443", "ESTABLISHED", "curl", "6666"}});
    NetworkPage page(rig.ctx);
    page.setOwnPid(4242);
    auto rows = page.connectionRows();
    ASSERT_EQ(rows.size(), 2);

    // The refusal is reported on stdout, which is captured so its exact line can be compared.
    testing::internal::CaptureStdout();
    click(rows[1]->killButton());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Refused to kill connection PID 6666: it no longer belongs to curl\n");
    // A refused kill sends no signal.
    EXPECT_TRUE(signals_->sent().empty());

    // 5555 is still firefox, so exactly one SIGKILL goes to it.
    click(rows[0]->killButton());
    ASSERT_EQ(signals_->sent().size(), 1u);
    // The single signal goes to 5555 and nothing is sent to 6666.
    EXPECT_EQ(signals_->sent()[0].pid, 5555);
    EXPECT_EQ(signals_->sent()[0].signal, SIGKILL);
    // The provider relists the connections after the kill.
    EXPECT_EQ(rig.runner->callsTo(ToolPaths::shared().path(Tools::Lsof)).size(), 1u);

    // Refused before any lookup: not plain decimals, too low, our own.
    lookup->clearQueries();
    // The texts below fail plainPid or mayActOn before any name lookup: a plus sign, a trailing
    // space, pid 1, our own pid, and hex.
    testing::internal::CaptureStdout();
    // killListedConnection(provider, connection, ownPid) returns false for each of them.
    for (const char* pid : {"+5555", "5555 ", "1", "4242", "0x15B3"})
        EXPECT_FALSE(killListedConnection(rig.s(), {"x", "ESTABLISHED", "firefox", pid}, 4242)) << pid;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Refused to kill connection PID +5555\n"), std::string::npos);
    // After clearQueries the lookup saw no query, which shows the refusals came before the lookup
    // step. The sent count stays at the earlier one.
    EXPECT_TRUE(lookup->queries().isEmpty());
    EXPECT_EQ(signals_->sent().size(), 1u);
    // Both shared services are reset to null so later tests do not reach these fakes.
    SignalSender::setShared(nullptr);
    ProcessNameLookup::setShared(nullptr);
}

// ---------------------------------------------------------------- Fans

TEST(FansPage, SpeedCurveSymbolAndTheOverrideSwitch) {
    // A single fan at 0 RPM: the fan symbol is at rest.
    Rig rig;
    auto& s = rig.s();
    // The RPM list has one entry per fan; the page reads the first.
    s.setFanRPMs({0.0});
    FansPage page(rig.ctx);
    // The automatic curve is named in green, and the symbol stays still in the secondary colour
    // with no turn period.
    EXPECT_EQ(page.speedText()->text(), QStringLiteral("Fan Speed: 0 RPM"));
    EXPECT_EQ(page.curveText()->text(), QStringLiteral("macOS System Auto"));
    EXPECT_EQ(page.curveText()->color(), kit::green());
    EXPECT_FALSE(page.fanSymbol()->isSpinning());
    EXPECT_EQ(page.fanSymbol()->color(), kit::secondaryLabel());
    EXPECT_EQ(page.fanSymbol()->angle(), 0.0);
    EXPECT_EQ(page.fanSymbol()->turnMs(), 0);

    // 1234.9 cuts to 1234. Any speed above zero spins the symbol in blue on the 1.2 s automatic
    // period.
    s.setFanRPMs({1234.9});
    QCoreApplication::processEvents();
    EXPECT_EQ(page.speedText()->text(), QStringLiteral("Fan Speed: 1234 RPM"));
    EXPECT_TRUE(page.fanSymbol()->isSpinning());
    EXPECT_EQ(page.fanSymbol()->color(), kit::blue());
    EXPECT_EQ(page.fanSymbol()->turnMs(), 1200);
    // An empty list counts as 0 RPM and stops the symbol.
    s.setFanRPMs({});
    QCoreApplication::processEvents();
    EXPECT_EQ(page.speedText()->text(), QStringLiteral("Fan Speed: 0 RPM"));
    EXPECT_FALSE(page.fanSymbol()->isSpinning());

    // The override: curve, banner, one immediate sample with the fan at about 6,800.
    EXPECT_EQ(page.switchCard()->titleLabel()->text(), QStringLiteral("Manual Turbofan Override Mode"));
    // The switch sets forceTurboCooling and takes one sample at once, which puts the fan near
    // 6800; the test allows 6750 to 6850.
    page.switchCard()->toggle()->click();
    EXPECT_TRUE(s.forceTurboCooling());
    QCoreApplication::processEvents();
    EXPECT_EQ(page.curveText()->text(), QStringLiteral("TURBO OVERRIDE"));
    EXPECT_EQ(page.curveText()->color(), kit::orange());
    EXPECT_TRUE(page.switchCard()->banner()->isVisibleTo(&page));
    EXPECT_EQ(page.switchCard()->banner()->label()->text(),
              QStringLiteral("Preemptive cooling active. Thermal throttling suppressed by up to 15°C!"));
    // The sample replaces the RPM list with a single fan figure.
    ASSERT_EQ(s.fanRPMs().size(), 1);
    EXPECT_GE(s.fanRPMs()[0], 6750.0);
    EXPECT_LE(s.fanRPMs()[0], 6850.0);
    EXPECT_TRUE(page.fanSymbol()->isSpinning());
    // The symbol starts from rest on the 0.4 s override period, giving 400 ms.
    EXPECT_EQ(page.fanSymbol()->turnMs(), 400);  // started from rest with the override on

    // The curve names the request even when the figure is 0.
    s.setFanRPMs({0.0});
    // The curve text follows the override request, not the figure; an RPM of 0 still stops the
    // symbol.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.curveText()->text(), QStringLiteral("TURBO OVERRIDE"));
    EXPECT_FALSE(page.fanSymbol()->isSpinning());

    // Switching off restores the automatic curve name and hides the banner.
    page.switchCard()->toggle()->click();
    EXPECT_FALSE(s.forceTurboCooling());
    QCoreApplication::processEvents();
    EXPECT_EQ(page.curveText()->text(), QStringLiteral("macOS System Auto"));
    EXPECT_FALSE(page.switchCard()->banner()->isVisibleTo(&page));
    EXPECT_EQ(page.tips()->title(), QStringLiteral("Active Thermal Optimization Tips"));
    EXPECT_EQ(page.tips()->tips().size(), 2);
}

// ---------------------------------------------------------------- History

TEST(HistoryPage, NewestSnapshotRowAndTips) {
    // The snapshot row shows the monitor's newest DVR snapshot.
    Rig rig;
    HistoryPage page(rig.ctx);
    // Before any snapshot only the heading is shown.
    EXPECT_FALSE(page.isSnapshotShown());  // only the heading before the first snapshot
    // One publication makes the monitor record a snapshot.
    rig.mon.publish({{77, 3.0, "/bin/x"}});
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.isSnapshotShown());
    // The load comes from the rig's overall CPU figure, not from the published process's 3.0.
    EXPECT_EQ(page.snapshotLoad()->text(), QStringLiteral("CPU: 10.0%"));  // the rig's overall load
    // The time is compared through timeOfDayText in local time, using the snapshot's own
    // timestamp.
    const QDateTime at = rig.mon.monitor->dvrSnapshots().last().timestamp;
    EXPECT_EQ(page.snapshotTime()->text(), timeOfDayText(at.toLocalTime()));
    // A check of minutes and seconds alone that holds for any hour format.
    EXPECT_TRUE(page.snapshotTime()->text().contains(at.toLocalTime().toString("mm:ss")));
    // The two tips are pinned word for word.
    EXPECT_EQ(page.tips()->title(), QStringLiteral("Active History & DVR Tips"));
    EXPECT_EQ(page.tips()->tips(),
              QStringList({"⏱️ DVR scrubbing: Use Time Machine to scrub back and inspect process behaviors during "
                           "resource anomalies.",
                           "📊 Offline Analysis: Export high-resolution CSV files to review processor, thermal, "
                           "memory, and energy metrics over time."}));
}

// Each export writes a CSV and reveals it through the fake desktop service; a failed write reveals
// nothing.
TEST(HistoryPage, ExportRevealsEachWrittenFileAndNothingOnFailure) {
    Rig rig;
    // Sixty samples give the CSV some history rows besides the header.
    rig.s().setCpuHistory(QList<double>(60, 25.0));
    HistoryPage page(rig.ctx);
    click(page.exportButton());
    // Exactly one file is revealed per export.
    ASSERT_EQ(rig.desktop.revealedFiles.size(), 1);
    const QString first = rig.desktop.revealedFiles[0];
    // The file name starts with a fixed prefix; the rest of the name is not checked.
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("Vigilometer_History_")));
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first line is the CSV header, which starts with the timestamp and CPU columns.
    EXPECT_TRUE(f.readLine().startsWith("Timestamp,CPUUsage%"));
    // A second export reveals a second file.
    click(page.exportButton());
    EXPECT_EQ(rig.desktop.revealedFiles.size(), 2);

    // The temporary folder is a plain file: writing fails, nothing is revealed.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // A plain file is created under the test home to stand where a folder is expected.
    const QString blocker = test::temporaryHome() + "/not-a-folder";
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    // TMPDIR is pointed at that plain file, so the export's write fails.
    qputenv("TMPDIR", blocker.toLocal8Bit());
    testing::internal::CaptureStdout();
    // exportReport is called directly, without going through the button.
    page.exportReport();
    const std::string out = testing::internal::GetCapturedStdout();
    // TMPDIR is restored before the checks, so a failing check cannot leave it changed for later
    // tests.
    qputenv("TMPDIR", oldTmp);
    EXPECT_NE(out.find("Failed to write CSV: "), std::string::npos);
    // The failure is printed, and the revealed count stays at the two earlier exports.
    EXPECT_EQ(rig.desktop.revealedFiles.size(), 2);
}

// The report is built from the figures read when the button is pressed, not from those at the
// moment the answer arrives.
TEST(HistoryPage, HealthReportUsesTheFiguresReadAtThePress) {
    Rig rig;
    // The shared AI service's delay is shortened for this test and set back to 1000 ms at the end.
    AIService::shared().setHealthReportDelayMs(150);
    auto& s = rig.s();
    // High load, 85 degrees, pressure 90 and battery 15 pick the hot, high-pressure and
    // low-battery sentences of the report.
    s.setCpuUsage(50);
    s.setSocTemperature(85);
    s.setMemoryPressure(90);
    s.setBatteryPercentage(15);
    HistoryPage page(rig.ctx);
    AIHealthReportView* block = page.healthReport();
    EXPECT_TRUE(block->button()->isVisibleTo(&page));
    EXPECT_EQ(block->button()->text(), QStringLiteral("Generate Daily Health Report"));
    // The press swaps the button for a progress bar and a progress label until the answer comes.
    click(block->button());
    EXPECT_TRUE(block->isGenerating());
    EXPECT_FALSE(block->button()->isVisibleTo(&page));
    EXPECT_TRUE(block->progress()->isVisibleTo(&page));
    // The label shows a fixed waiting text.
    EXPECT_EQ(block->progressLabel()->text(), QStringLiteral("Analyzing system telemetry..."));
    // Figures change during the wait; the report keeps those of the press.
    s.setSocTemperature(40);
    // Later changes to the figures must not reach the report.
    s.setMemoryPressure(10);
    s.setBatteryPercentage(90);
    // Waiting up to three seconds for the 150 ms reply.
    ASSERT_TRUE(test::waitUntil([&] { return block->report().has_value(); }, 3000));
    EXPECT_FALSE(block->isGenerating());
    // The 15% in the text is the battery level at the press, not the 90 set afterwards.
    EXPECT_EQ(block->reportText()->text(),
              QStringLiteral("Based on local telemetry, your Mac is operating hotter than usual. Memory pressure is "
                             "high; consider closing unused browser tabs. Battery is low (15%). Connect to power soon "
                             "to avoid degradation of your active sessions.\n\nLocal AI Recommendation: Keep ambient "
                             "temperatures low to improve P-Core efficiency."));
    EXPECT_TRUE(block->reportText()->isVisibleTo(&page));
    // Once a report exists, the block stays on the report and never offers the button again.
    EXPECT_FALSE(block->button()->isVisibleTo(&page));  // no way back to the button
    EXPECT_FALSE(block->progress()->isVisibleTo(&page));
    EXPECT_EQ(block->reportText()->color(), kit::white());
    // The delay is set back so later tests of the shared service see 1000 ms.
    AIService::shared().setHealthReportDelayMs(1000);
}

// A reply that arrives after its page is deleted must be dropped.
TEST(HistoryPage, ReportArrivingAfterThePageIsGoneIsDropped) {
    Rig rig;
    // A 100 ms delay makes the reply arrive while the event loop spins below.
    AIService::shared().setHealthReportDelayMs(100);
    auto* page = new HistoryPage(rig.ctx);
    // generate() starts the report without a click.
    page->healthReport()->generate();
    // The page is deleted while its report is still pending.
    delete page;
    // 300 ms outlasts the 100 ms delay, so the late reply arrives while no block is left to fill.
    test::spinFor(300);  // the answer finds no block and nothing happens
    // Under the Light theme a new block's report is still white.
    ThemeManager::shared().setCurrentTheme(AppTheme::Light);
    // A fresh page starts with no report and the button showing, whatever happened to the earlier
    // page.
    HistoryPage fresh(rig.ctx);
    // The fresh block has no report from the dropped earlier request.
    EXPECT_FALSE(fresh.healthReport()->report().has_value());
    EXPECT_TRUE(fresh.healthReport()->button()->isVisibleTo(&fresh));
    fresh.healthReport()->generate();
    ASSERT_TRUE(test::waitUntil([&] { return fresh.healthReport()->report().has_value(); }, 3000));
    // Under the Light theme the report text stays white.
    EXPECT_EQ(fresh.healthReport()->reportText()->color(), kit::white());
    // The block's fill is the theme accent at 10% opacity.
    EXPECT_EQ(fresh.healthReport()->fill(), kit::withOpacity(AppTheme(AppTheme::Light).accentColor(), 0.1));
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
    // Theme and delay are set back for later tests.
    AIService::shared().setHealthReportDelayMs(1000);
}

// ---------------------------------------------------------------- routing

TEST(MonitorPages, EveryTitleRoutesToItsPage) {
    // buildDashboardPage picks the page from the title. Aliases share a page: "VRAM Shield" builds
    // the Memory page and "Fans & Cooling" builds the Fans page.
    Rig rig;
    struct Case {
        const char* title;
        const char* objectName;
    };
    // Each title is paired with the object name of the page it should build.
    const Case cases[] = {{"History", "historyPage"}, {"Sensors", "sensorsPage"},   {"Memory", "memoryPage"},
                          {"VRAM Shield", "memoryPage"}, {"Power", "powerPage"},   {"Network", "networkPage"},
                          {"Fans", "fansPage"},          {"Fans & Cooling", "fansPage"}};
    for (const Case& c : cases) {
        // unique_ptr deletes each page before the next title is built.
        std::unique_ptr<QWidget> page(buildDashboardPage(QString::fromUtf8(c.title), rig.ctx));
        EXPECT_EQ(page->objectName(), QString::fromUtf8(c.objectName)) << c.title;
    }
}

// Label colours follow the theme at once, and title text that is white on dark themes switches to
// a readable dark under Light.
TEST(MonitorPages, LabelColoursFollowTheLightThemeAndWhiteTitlesStayReadable) {
    Rig rig;
    rig.s().setActiveConnections({{"1.2.3.4:443", "SYN_SENT", "curl", "77"}});
    // Dark themes use white at alpha 217 for primary text and 140 for secondary text.
    const QColor darkPrimary(255, 255, 255, 217), darkSecondary(255, 255, 255, 140);
    // Light uses black at alpha 217 for primary text and 128 for secondary text.
    const QColor lightPrimary(0, 0, 0, 217), lightSecondary(0, 0, 0, 128);
    MemoryPage memory(rig.ctx);
    NetworkPage network(rig.ctx);
    HistoryPage history(rig.ctx);
    // The pressure text and connection status use the secondary colour; the snapshot time uses the
    // primary colour.
    EXPECT_EQ(memory.pressureText()->color(), darkSecondary);
    EXPECT_EQ(network.connectionRows()[0]->statusText()->color(), darkSecondary);
    EXPECT_EQ(history.snapshotTime()->color(), darkPrimary);

    // No processEvents is called after the switch: the colours must already have changed when
    // setCurrentTheme returns.
    ThemeManager::shared().setCurrentTheme(AppTheme::Light);
    // The pressure text, status and pid texts all move to the Light secondary colour.
    EXPECT_EQ(memory.pressureText()->color(), lightSecondary);
    EXPECT_EQ(network.connectionRows()[0]->statusText()->color(), lightSecondary);
    EXPECT_EQ(network.connectionRows()[0]->pidText()->color(), lightSecondary);
    EXPECT_EQ(history.snapshotTime()->color(), lightPrimary);
    // Rows made while the theme is Light start in its colours.
    rig.s().setActiveConnections({{"1.2.3.4:443", "SYN_SENT", "curl", "77"}, {"5.6.7.8:80", "CLOSE_WAIT", "wget", "78"}});
    // The new second row is built while Light is active.
    QCoreApplication::processEvents();
    // A row created under Light starts in Light colours without needing a theme change.
    EXPECT_EQ(network.connectionRows()[1]->statusText()->color(), lightSecondary);
    // Texts the page draws in white would vanish on the light page: they
    // take the readable dark instead (white again under a dark theme).
    const auto titles = memory.findChildren<kit::Text*>();
    // The page title is found by its text among all the page's Text children.
    auto title = std::find_if(titles.begin(), titles.end(),
                              [](kit::Text* t) { return t->text() == QStringLiteral("Memory Management & Optimization"); });
    ASSERT_NE(title, titles.end());
    // A contrast of at least 3.0 against Light's content background shows the title stays
    // readable.
    EXPECT_GE(kit::contrastRatio((*title)->color(), AppTheme(AppTheme::Light).contentBackground()), 3.0);

    // Back on Standard, the secondary colours and the white title return.
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
    EXPECT_EQ(memory.pressureText()->color(), darkSecondary);
    EXPECT_EQ(network.connectionRows()[1]->statusText()->color(), darkSecondary);
    // Under the dark Standard theme the title is white again.
    EXPECT_EQ((*title)->color(), kit::white());
}

// Every page must build and stay inert when the context has no services.
TEST(MonitorPages, PagesBuiltWithoutServicesStayEmptyAndStill) {
    // A default-constructed context; every service pointer in it is left unset.
    DashboardContext empty;
    // Each page is built from its title and survives one pass of the event loop.
    for (const char* title : {"History", "Sensors", "Memory", "Power", "Network", "Fans"}) {
        std::unique_ptr<QWidget> page(buildDashboardPage(QString::fromUtf8(title), empty));
        ASSERT_NE(page, nullptr) << title;
        // Any queued work from construction runs here with no services behind it.
        QCoreApplication::processEvents();
    }
    // The static_cast relies on "Memory" routing to a MemoryPage, which the routing test checks.
    auto* memory = static_cast<MemoryPage*>(buildDashboardPage("Memory", empty));
    // With no provider, the purge button does not start a purge, so the context's flag stays
    // false.
    memory->purgeButton()->click();  // no provider: nothing starts
    EXPECT_FALSE(empty.isOptimizingMemory);
    delete memory;
    // The same cast relies on "History" routing to a HistoryPage.
    auto* history = static_cast<HistoryPage*>(buildDashboardPage("History", empty));
    history->exportReport();
    history->healthReport()->generate();
    // With no services, export and report generation do nothing, and the block never enters its
    // generating state.
    EXPECT_FALSE(history->healthReport()->isGenerating());
    delete history;
}

// A bare FanSymbol steps its angle only while it is both spinning and shown.
TEST(FansPage, TheSymbolTurnsOnlyWhileSpinningAndShown) {
    // No page or context is involved; the symbol is tested on its own.
    FanSymbol fan;
    // Asked to spin on a 0.4 s period while still hidden.
    fan.setSpinning(true, 0.4);
    // 150 ms passes while the symbol is hidden.
    test::spinFor(150);
    // While hidden the angle has not moved.
    EXPECT_EQ(fan.angle(), 0.0);  // not shown: no steps
    fan.setAttribute(Qt::WA_DontShowOnScreen);
    // Shown off-screen, so the steps run without a visible window.
    fan.show();
    // Once shown, the angle starts to grow within a second.
    ASSERT_TRUE(test::waitUntil([&] { return fan.angle() > 0.0; }, 1000));
    EXPECT_LT(fan.angle(), 360.0);
    // Stopping resets the angle to zero straight away.
    fan.setSpinning(false, 0.4);
    // The reset happens at once, not at the next step.
    EXPECT_EQ(fan.angle(), 0.0);
    // No further steps arrive after stopping, and the turn period goes back to zero.
    test::spinFor(100);
    EXPECT_EQ(fan.angle(), 0.0);
    EXPECT_EQ(fan.turnMs(), 0);
}
