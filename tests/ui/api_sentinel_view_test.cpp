// The API Sentinel page with fake proxy and latency services; kills reach
// only a demo-mode local AI service or the recording command runner.
#include <QAbstractButton>
#include <QFileInfo>
#include <QSignalSpy>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "services/LocalAIService.h"
#include "services/LocalAPILatencyService.h"
#include "services/LocalAPIProxyService.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/shown_tooltip.h"
#include "support/test_env.h"
#include "ui/SettingsView.h"
#include "ui/dashboard/APISentinelView.h"
#include "ui/kit/kit.h"
#include "ui/drawn_pixels.h"
#include "ui/snapshot_util.h"

using vigil::APISentinelView;
using vigil::LatencyDisplay;
using vigil::PortLatencyInfo;
using vigil::kit::Text;
using vigil::test::waitUntil;

namespace {

// Tests the API Sentinel page in two layers: the free functions that pick the latency text and
// tone, the PID line, the kill button and the proxy status text, and then a live page. The live
// page is built on a fixture whose Services point at a fake proxy, a fake latency service and a
// local AI service, with a fake command runner installed first. Tests push state into the fakes
// through their exposed setters or click the switch and kill buttons. They pump events with settle
// or waitUntil, then read texts, colours and visibility back by object name. kOwnPid is passed to
// the page as its own PID, so rows carrying it get no kill button.
const qint64 kOwnPid = 777;

// Records each start and stop as a string in calls, so tests can assert the exact order of calls.
// With startSucceeds false, a start is recorded but isRunning stays false, as for a proxy that
// cannot listen.
class FakeProxy : public vigil::LocalAPIProxyService {
public:
    QStringList calls;
    bool startSucceeds = true;
    void startProxy(quint16 port) override {
        calls << QStringLiteral("start %1").arg(port);
        if (startSucceeds) setIsRunning(true);
    }
    void stopProxy() override {
        calls << QStringLiteral("stop");
        // A stop of an idle proxy is recorded and changes nothing else. A stop of a running one
        // resets the routed model to "None", the value the page shows before any request.
        if (!isRunning()) return;
        setIsRunning(false);
        setLastRoutedModel(QStringLiteral("None"));
    }
    // Puts the proxy straight into the running state without going through startProxy, so calls
    // stays empty; this stands for a proxy that was already running before the page existed.
    void run(qint64 count, const QString& model) {
        setIsRunning(true);
        setRequestCount(count);
        setLastRoutedModel(model);
    }
    using LocalAPIProxyService::setIsRunning;
    using LocalAPIProxyService::setLastRoutedModel;
    using LocalAPIProxyService::setRequestCount;
};

class FakeLatency : public vigil::LocalAPILatencyService {
public:
    QStringList* journal = nullptr;
    int measures = 0;
    // Counts each call and optionally appends "measure" to a journal shared with other listeners,
    // so its order against other events can be checked. done runs synchronously, before this
    // returns.
    void measureLatencies(std::function<void()> done) override {
        ++measures;
        if (journal) *journal << QStringLiteral("measure");
        if (done) done();
    }
    using LocalAPILatencyService::setActivePortLatencies;
};

// Kept at its defaults unless a test changes demo mode, the listener check or the active ports
// itself.
class LocalAI : public vigil::LocalAIService {
public:
    LocalAI() = default;
};

// Field order is port, name, pid, ms, status. The default "Online" is the only status the latency
// text treats as online: "online" and "" both read as Offline in the cases below.
PortLatencyInfo row(qint64 port, const QString& name, qint32 pid, double ms, const QString& status = "Online") {
    return {port, name, pid, ms, status};
}

class SentinelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The runner is installed before the page exists, so any kill command the page issues is
        // recorded instead of run. The theme is forced to Standard so the accent colours expected
        // below hold whatever an earlier test left behind.
        runner = vigil::test::FakeCommandRunner::install();
        vigil::ThemeManager::shared().setCurrentTheme(vigil::AppTheme::Standard);
        services.themeManager = &vigil::ThemeManager::shared();
        services.latency = &latency;
        services.proxy = &proxy;
        services.localAI = &localAI;
        services.ownPid = kOwnPid;
    }
    // Assigning to page destroys any earlier page first. WA_DontShowOnScreen lets show() run the
    // page's show-time logic without a visible window, and processEvents lets that logic finish
    // before the test asserts.
    APISentinelView* makePage() {
        page = std::make_unique<APISentinelView>(services);
        page->resize(740, 640);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        QCoreApplication::processEvents();
        return page.get();
    }
    QAbstractButton* proxySwitch() { return page->findChild<QAbstractButton*>("proxySwitch"); }
    Text* text(const char* name) { return page->findChild<Text*>(name); }
    QWidget* widget(const char* name) { return page->findChild<QWidget*>(name); }
    // Only rows visible to the page count. They are sorted by their top edge in window
    // coordinates, so index 0 is the topmost row on screen whatever order findChildren returns.
    QList<QWidget*> rows() {
        QList<QWidget*> out;
        for (QWidget* w : page->findChildren<QWidget*>("portRow"))
            if (w->isVisibleTo(page.get())) out << w;
        std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y(); });
        return out;
    }
    static QString childText(QWidget* row, const char* name) { return row->findChild<Text*>(name)->text(); }
    static bool childShown(QWidget* row, const char* name) {
        return row->findChild<QWidget*>(name)->isVisibleTo(row);
    }
    // Two passes, so events posted while the first pass is being handled are also processed before
    // the test reads the page.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<vigil::test::FakeCommandRunner> runner;
    FakeProxy proxy;
    FakeLatency latency;
    LocalAI localAI;
    APISentinelView::Services services;
    // Declared last, so it is destroyed before the fakes and the services struct whose raw
    // pointers it holds.
    std::unique_ptr<APISentinelView> page;
};

}  // namespace

// The text is rounded to one decimal place, but the tone compares the unrounded value with 5 ms.
// So 4.999 shows "5.0 ms" and stays green, while exactly 5.0 is orange. Any status other than the
// exact string "Online" gives "Offline" in red, whatever ms holds.
TEST(APISentinelTexts, LatencyTextAndColourFollowStatusAndTheUnroundedValue) {
    struct Case {
        double ms;
        QString status;
        QString text;
        LatencyDisplay::Tone tone;
    };
    using T = LatencyDisplay::Tone;
    const Case cases[] = {
        {4.96, "Online", "5.0 ms", T::Green},   {4.999, "Online", "5.0 ms", T::Green},
        {5.0, "Online", "5.0 ms", T::Orange},   {4.94, "Online", "4.9 ms", T::Green},
        {0.5, "Online", "0.5 ms", T::Green},    {12.1, "Online", "12.1 ms", T::Orange},
        {0.0, "Online", "0.0 ms", T::Green},    {250.04, "Online", "250.0 ms", T::Orange},
        {0.0, "Offline", "Offline", T::Red},    {3.0, "Offline", "Offline", T::Red},
        {1.0, "online", "Offline", T::Red},     {1.0, "", "Offline", T::Red},
    };
    for (const Case& c : cases) {
        const LatencyDisplay d = vigil::latencyDisplay(row(1, "x", 2, c.ms, c.status));
        EXPECT_EQ(d.text, c.text) << c.ms << " " << c.status.toStdString();
        EXPECT_EQ(d.tone, c.tone) << c.ms << " " << c.status.toStdString();
    }
}

// The PID line needs pid >= 1. The kill button also needs pid >= 2 and a pid different from the
// own PID (777), so pid 1 gets a PID line but no kill button.
TEST(APISentinelTexts, PidLineAndKillButtonConditions) {
    struct Case {
        qint32 pid;
        bool pidLine;
        bool kill;
    };
    const Case cases[] = {{-3, false, false}, {0, false, false}, {1, true, false},
                          {2, true, true},    {777, true, false}, {4321, true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(vigil::showsPidLine(c.pid), c.pidLine) << c.pid;
        EXPECT_EQ(vigil::showsKillButton(c.pid, 777), c.kill) << c.pid;
    }
    EXPECT_EQ(vigil::proxyStatusText(true), QStringLiteral("Routing Port 11430 🚀"));
    EXPECT_EQ(vigil::proxyStatusText(false), QStringLiteral("Offline / Bypassed 💤"));
}

TEST_F(SentinelTest, SwitchStartsAndStopsTheProxyOnPort11430AndCountersShowOnlyWhileRunning) {
    makePage();
    EXPECT_EQ(text("headerTitle")->text(), QStringLiteral("API SENTINEL & PROXY ROUTER"));
    EXPECT_FALSE(proxySwitch()->isChecked());
    EXPECT_EQ(text("proxyStatus")->text(), QStringLiteral("Offline / Bypassed 💤"));
    EXPECT_FALSE(widget("proxyCounters")->isVisibleTo(page.get()));
    EXPECT_TRUE(proxy.calls.isEmpty());

    // The first click checks the switch, and the page then calls startProxy with 11430.
    QTest::mouseClick(proxySwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(proxy.calls, QStringList{"start 11430"});
    EXPECT_EQ(text("proxyStatus")->text(), QStringLiteral("Routing Port 11430 🚀"));
    // The Standard theme's accent colour; ThemeChangeRecoloursAccentTexts checks the Cyberpunk
    // one.
    EXPECT_EQ(text("proxyStatus")->color().name(), QStringLiteral("#0a84ff"));
    ASSERT_TRUE(widget("proxyCounters")->isVisibleTo(page.get()));
    EXPECT_EQ(text("requestCount")->text(), QStringLiteral("0"));
    EXPECT_EQ(text("lastRoutedModel")->text(), QStringLiteral("None"));
    EXPECT_EQ(text("proxyNote")->text(),
              QStringLiteral("Native TCP proxy routing active. Auto-failsafe replies with JSON if Ollama is suspended "
                             "to save battery."));

    // The counters change only through the service here, so the page must be listening for the
    // proxy's changes and not only reading them when it is built.
    proxy.run(3, QStringLiteral("llama3:8b"));
    settle();
    EXPECT_EQ(text("requestCount")->text(), QStringLiteral("3"));
    EXPECT_EQ(text("lastRoutedModel")->text(), QStringLiteral("llama3:8b"));

    // The second click unchecks the switch, which must issue exactly one stop and hide the
    // counters again.
    QTest::mouseClick(proxySwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(proxy.calls, (QStringList{"start 11430", "stop"}));
    EXPECT_EQ(text("proxyStatus")->text(), QStringLiteral("Offline / Bypassed 💤"));
    EXPECT_FALSE(widget("proxyCounters")->isVisibleTo(page.get()));
}

// The page is built while the proxy is already running, so the switch must come up checked and the
// counters must show the running values at once.
TEST_F(SentinelTest, PageShownWhileTheProxyRunsTurnsTheSwitchOnWithoutRestartingIt) {
    proxy.run(42, QStringLiteral("qwen2.5:7b"));
    makePage();
    EXPECT_TRUE(proxySwitch()->isChecked());
    EXPECT_EQ(proxy.calls, QStringList{"start 11430"});  // a start of a running proxy does nothing
    EXPECT_TRUE(proxy.isRunning());
    EXPECT_EQ(text("requestCount")->text(), QStringLiteral("42"));
    EXPECT_EQ(text("lastRoutedModel")->text(), QStringLiteral("qwen2.5:7b"));
    // A hide and show cycle must not issue another start; calls stays at the single start made
    // when the page was first shown.
    page->hide();
    page->show();
    settle();
    EXPECT_EQ(proxy.calls.size(), 1);
}

TEST_F(SentinelTest, TheFullRoutedModelNameShowsOnHoverWrappedOnTheScreen) {
    // A routed name far wider than the screen, with no place to break it.
    const QString model = QStringLiteral("hf.co/unsloth/") + QStringLiteral("DeepSeek_R1_Distill_Qwen_32B_GGUF").repeated(12) +
                          QStringLiteral(":Q4_K_M");
    proxy.run(5, model);
    makePage();
    settle();
    Text* name = text("lastRoutedModel");
    ASSERT_NE(name, nullptr);
    // The name is far wider than the label, so the shown text is elided with a trailing ellipsis.
    ASSERT_TRUE(name->displayedText().endsWith(QStringLiteral("…")));
    QLabel* tip = vigil::test::hoverForToolTip(name, name->rect().center());
    ASSERT_NE(tip, nullptr);
    const QRect screen = name->screen()->geometry();
    const QRect r = tip->geometry();
    // The tooltip is held to at most 480 px wide and must lie entirely within the screen's
    // geometry.
    EXPECT_LE(r.width(), 480);
    EXPECT_TRUE(screen.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    // The tooltip breaks the unbreakable name with inserted newlines; removing them must give back
    // the full name.
    EXPECT_EQ(vigil::test::toolTipReading(tip).remove(QLatin1Char('\n')), model);
    QToolTip::hideText();
}

TEST_F(SentinelTest, ProxyThatCannotListenLeavesTheSwitchOnAndTheStatusOffline) {
    proxy.startSucceeds = false;
    makePage();
    QTest::mouseClick(proxySwitch(), Qt::LeftButton);
    settle();
    // The switch stays checked after the failed start, while the status and counters follow
    // isRunning and stay offline.
    EXPECT_TRUE(proxySwitch()->isChecked());
    EXPECT_EQ(text("proxyStatus")->text(), QStringLiteral("Offline / Bypassed 💤"));
    EXPECT_FALSE(widget("proxyCounters")->isVisibleTo(page.get()));
    // Off and on again retries.
    QTest::mouseClick(proxySwitch(), Qt::LeftButton);
    proxy.startSucceeds = true;
    QTest::mouseClick(proxySwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(proxy.calls, (QStringList{"start 11430", "stop", "start 11430"}));
    EXPECT_EQ(text("proxyStatus")->text(), QStringLiteral("Routing Port 11430 🚀"));
}

TEST_F(SentinelTest, EmptyPortListShowsTheEmptyRow) {
    makePage();
    // With no latencies the empty row shows and the row container is hidden; a single latency
    // pushed through the setter swaps them.
    EXPECT_TRUE(widget("emptyPorts")->isVisibleTo(page.get()));
    EXPECT_FALSE(widget("portRows")->isVisibleTo(page.get()));
    bool found = false;
    for (Text* t : widget("emptyPorts")->findChildren<Text*>())
        found |= t->text() == QStringLiteral("No active local development servers found");
    EXPECT_TRUE(found);
    latency.setActivePortLatencies({row(3000, "node", 50, 1.0)});
    settle();
    EXPECT_FALSE(widget("emptyPorts")->isVisibleTo(page.get()));
    EXPECT_EQ(rows().size(), 1);
}

// The five sample rows keep their stored order, which is not sorted by port. The tones follow the
// 5 ms rule: 2.4 is green and 12.1 is orange.
TEST_F(SentinelTest, SampleRowsShowInStoredOrderWithTheirTextsAndColours) {
    latency.setActivePortLatencies(vigil::LocalAPILatencyService::sampleLatencies());
    makePage();
    const auto list = rows();
    ASSERT_EQ(list.size(), 5);
    QStringList seen;
    for (QWidget* r : list)
        seen << QStringLiteral("%1|%2|%3|%4")
                    .arg(childText(r, "portText"), childText(r, "processText"), childText(r, "pidText"),
                         childText(r, "latencyText"));
    EXPECT_EQ(seen, (QStringList{"Port 11434|ollama|PID 4321|2.4 ms", "Port 5432|postgres|PID 4322|0.8 ms",
                                 "Port 6379|redis-server|PID 4323|0.5 ms",
                                 "Port 3000|node (next-dev)|PID 4324|8.5 ms",
                                 "Port 8000|uvicorn (python)|PID 4325|12.1 ms"}));
    EXPECT_EQ(list[0]->findChild<Text*>("latencyText")->color().name(), QStringLiteral("#32d74b"));
    EXPECT_EQ(list[4]->findChild<Text*>("latencyText")->color().name(), QStringLiteral("#ff9f0a"));
    EXPECT_EQ(list[0]->findChild<Text*>("processText")->color().name(), QStringLiteral("#0a84ff"));
    // Each sample PID (4321 to 4325) is at least 2 and differs from 777, so each row gets a kill
    // frame.
    for (QWidget* r : list) EXPECT_TRUE(childShown(r, "killFrame"));
    EXPECT_EQ(vigil::kit::helpText(list[0]->findChild<QWidget*>("killButton")),
              QStringLiteral("Instantly terminate the conflicting process to free up this port"));
}

TEST_F(SentinelTest, PidZeroOneAndOwnPidRowsHaveNoKillButton) {
    // The rows trace the rules. Pid 0 is offline, with no PID line, no kill button and red text.
    // Pid 1 at 4.96 shows "5.0 ms" in green but has no kill button. The own PID has no kill
    // button. Pid 2 at exactly 5.0 gets a kill button and orange text.
    latency.setActivePortLatencies({row(80, "zero", 0, 0, "Offline"), row(81, "init", 1, 4.96),
                                    row(11430, "vigilometer", kOwnPid, 0.2), row(82, "dev", 2, 5.0)});
    makePage();
    const auto list = rows();
    ASSERT_EQ(list.size(), 4);
    EXPECT_FALSE(childShown(list[0], "pidText"));
    EXPECT_FALSE(childShown(list[0], "killFrame"));
    EXPECT_EQ(childText(list[0], "latencyText"), QStringLiteral("Offline"));
    EXPECT_EQ(list[0]->findChild<Text*>("latencyText")->color().name(), QStringLiteral("#ff453a"));
    EXPECT_TRUE(childShown(list[1], "pidText"));
    EXPECT_FALSE(childShown(list[1], "killFrame"));
    EXPECT_EQ(childText(list[1], "latencyText"), QStringLiteral("5.0 ms"));
    EXPECT_EQ(list[1]->findChild<Text*>("latencyText")->color().name(), QStringLiteral("#32d74b"));
    EXPECT_FALSE(childShown(list[2], "killFrame"));
    EXPECT_TRUE(childShown(list[3], "killFrame"));
    EXPECT_EQ(list[3]->findChild<Text*>("latencyText")->color().name(), QStringLiteral("#ff9f0a"));
}

TEST_F(SentinelTest, RepeatedIdsEachGetARow) {
    // Rows with the same port, name and pid are not merged; each one keeps its own latency, in
    // list order.
    latency.setActivePortLatencies({row(5000, "twice", 10, 1.0), row(5000, "twice", 10, 2.0)});
    makePage();
    const auto list = rows();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(childText(list[0], "latencyText"), QStringLiteral("1.0 ms"));
    EXPECT_EQ(childText(list[1], "latencyText"), QStringLiteral("2.0 ms"));
}

TEST_F(SentinelTest, KillInDemoModeEditsTheListThenMeasuresAgain) {
    QStringList journal;
    latency.journal = &journal;
    // Connected before the ports are set, and the journal is cleared afterwards, so only events
    // that follow the kill are recorded.
    QObject::connect(&localAI, &vigil::LocalAIService::activeLocalPortsChanged, [&] { journal << "ports"; });
    localAI.setActiveLocalPorts(vigil::SampleData::ports());
    journal.clear();
    latency.setActivePortLatencies({row(5432, "postgres", 8812, 0.8)});
    makePage();
    // The kill finishes asynchronously, so the test waits for the measure count rather than
    // reading the result right after the click.
    QTest::mouseClick(rows()[0]->findChild<QAbstractButton*>("killButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return latency.measures == 1; }));
    // The port list is edited first and the latency is measured afterwards. The entry for pid 8812
    // is gone and four remain, with nothing sent through the runner.
    EXPECT_EQ(journal, (QStringList{"ports", "measure"}));
    for (const auto& p : localAI.activeLocalPorts()) EXPECT_NE(p.pid, 8812);
    EXPECT_EQ(localAI.activeLocalPorts().size(), 4);
    EXPECT_TRUE(runner->calls().empty());
}

TEST_F(SentinelTest, KillOutsideDemoModeSendsKillNineThroughTheRunnerThenMeasures) {
    localAI.setDemoMode(false);
    // The listener check accepts only pid 31337 on port 8080, so the one row shown passes the
    // check and the kill goes out as a real command.
    localAI.setListenerCheck([](qint32 pid, qint64 port) { return pid == 31337 && port == 8080; });
    localAI.setActiveLocalPorts({{8080, QStringLiteral("server"), 31337, false}});
    latency.setActivePortLatencies({row(8080, "server", 31337, 1.5)});
    makePage();
    QTest::mouseClick(rows()[0]->findChild<QAbstractButton*>("killButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return latency.measures == 1; }));
    bool killed = false;
    for (const auto& c : runner->calls())
        if (c.program.endsWith(QStringLiteral("kill")) && c.arguments == QStringList{"-9", "31337"}) killed = true;
    EXPECT_TRUE(killed);
}

TEST_F(SentinelTest, KillThatEndsAfterThePageIsGoneStillMeasures) {
    localAI.setActiveLocalPorts(vigil::SampleData::ports());
    latency.setActivePortLatencies({row(6379, "redis-server", 8815, 0.5)});
    makePage();
    QTest::mouseClick(rows()[0]->findChild<QAbstractButton*>("killButton"), Qt::LeftButton);
    // The page is destroyed straight after the click. The measure must still happen, so finishing
    // the kill cannot depend on the page still existing.
    page.reset();
    EXPECT_TRUE(waitUntil([&] { return latency.measures == 1; }));
}

TEST_F(SentinelTest, ThemeChangeRecoloursAccentTexts) {
    latency.setActivePortLatencies({row(3000, "node", 50, 1.0)});
    proxy.run(1, QStringLiteral("phi3"));
    makePage();
    // The theme manager is a shared singleton, so the test restores Standard at the end for the
    // tests that follow.
    vigil::ThemeManager::shared().setCurrentTheme(vigil::AppTheme::Cyberpunk);
    settle();
    const QString cyber = QStringLiteral("#00f2ff");
    EXPECT_EQ(text("proxyStatus")->color().name(), cyber);
    EXPECT_EQ(text("lastRoutedModel")->color().name(), cyber);
    EXPECT_EQ(rows()[0]->findChild<Text*>("processText")->color().name(), cyber);
    vigil::ThemeManager::shared().setCurrentTheme(vigil::AppTheme::Standard);
}

TEST_F(SentinelTest, SnapshotsWithSampleDataAndWhenIdle) {
    latency.setActivePortLatencies(vigil::LocalAPILatencyService::sampleLatencies());
    proxy.run(42, QStringLiteral("llama3:8b"));
    makePage();
    const QString running = vigil::test::saveSnapshot(page.get(), QStringLiteral("api_sentinel_running"), QSize(740, 560));
    EXPECT_TRUE(QFileInfo::exists(running));

    // The page is destroyed before the proxy is stopped and the list is cleared, so the second
    // snapshot shows a page built fresh in the idle state.
    page.reset();
    proxy.stopProxy();
    latency.setActivePortLatencies({});
    makePage();
    const QString idle = vigil::test::saveSnapshot(page.get(), QStringLiteral("api_sentinel_idle"), QSize(740, 360));
    EXPECT_TRUE(QFileInfo::exists(idle));
}

TEST(APISentinelInDashboard, RoutedTitleBuildsThePageOnTheSharedServicesAndShowsTheSampleRows) {
    // This test is not part of the fixture, so it installs its own runner before the dashboard can
    // build the page.
    auto runner = vigil::test::FakeCommandRunner::install();
    vigil::SettingsView view(&vigil::ThemeManager::shared(), nullptr, QStringLiteral("API Sentinel"));
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(960, 700);
    view.show();
    ASSERT_NE(view.currentPage(), nullptr);
    // The routed page may be the current page itself or a child of it, so both are checked.
    auto* page = view.currentPage()->objectName() == QStringLiteral("apiSentinelPage")
                     ? view.currentPage()
                     : view.currentPage()->findChild<QWidget*>(QStringLiteral("apiSentinelPage"));
    ASSERT_NE(page, nullptr);
    // Building the page through the dashboard must have created the shared latency and proxy
    // services.
    EXPECT_TRUE(vigil::LocalAPILatencyService::hasShared());
    EXPECT_TRUE(vigil::LocalAPIProxyService::hasShared());
    EXPECT_FALSE(vigil::LocalAPIProxyService::shared().isRunning());  // idle until switched on
    // Demo mode (on at every launch): the first run publishes the samples.
    ASSERT_TRUE(waitUntil([&] { return page->findChildren<QWidget*>(QStringLiteral("portRow")).size() == 5; }));
    vigil::test::saveSnapshot(&view, QStringLiteral("dashboard_api_sentinel_page"), QSize(960, 700));
}

// Under Light the latencies' green, orange and red read on the light page
// (3:1 and more against what lies beneath them, read back from the page).
TEST_F(SentinelTest, LatencyColoursReadOnTheLightPage) {
    vigil::ThemeManager::shared().setCurrentTheme(vigil::AppTheme::Light);
    makePage();
    // The latencies are pushed after the scheme is set, and settle runs twice, so the rows are
    // built and laid out under the light scheme before rendering.
    vigil::kit::setColorScheme(page.get(), vigil::kit::ColorScheme::Light);  // as the dashboard gives it
    latency.setActivePortLatencies({row(11434, "ollama", 50, 2.5), row(8080, "llama-server", 51, 12.0),
                                    row(1234, "lm-studio", 52, 0, "Offline")});
    settle();
    settle();
    // The page is rendered over the Light theme's content background, so the contrast measured
    // below is against what really lies behind each label.
    const QImage picture = vigil::test::renderOver(page.get(), vigil::AppTheme(vigil::AppTheme::Light).contentBackground());
    QStringList seen;
    // Only visible latency labels are measured. The texts are sorted before comparing, which puts
    // "12.0 ms" before "2.5 ms" because the sort compares strings, not numbers.
    for (Text* t : page->findChildren<Text*>("latencyText")) {
        if (!t->isVisibleTo(page.get())) continue;
        seen << t->text();
        SCOPED_TRACE(t->text().toStdString());
        const vigil::test::Ink ink = vigil::test::inkIn(picture, vigil::test::rectIn(page.get(), t));
        EXPECT_GE(ink.contrast, 3.0) << ink.colour.name().toStdString() << " on " << ink.background.name().toStdString();
    }
    seen.sort();
    EXPECT_EQ(seen, QStringList({"12.0 ms", "2.5 ms", "Offline"}));
    vigil::ThemeManager::shared().setCurrentTheme(vigil::AppTheme::Standard);
}
