// How screens fit their space: outside text (process and model names, paths,
// addresses, texts of other programs and services) never widens a page or
// pushes its controls out of sight, the tips boxes show every tip whole at
// each width they are used at, and a busy state never changes a page's width.
#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>
#include <gtest/gtest.h>

#include "core/settings.h"
#include "services/AutoUpdater.h"
#include "services/LocalAPILatencyService.h"
#include "services/LocalAPIProxyService.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/fake_model_server.h"
#include "support/test_env.h"
#include "ui/AITabView.h"
#include "ui/NetworkTabView.h"
#include "ui/SettingsView.h"
#include "ui/ai_fixtures.h"
#include "ui/dashboard/APISentinelView.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/DiskPage.h"
#include "ui/dashboard/MemoryPage.h"
#include "ui/dashboard/NetworkPage.h"
#include "ui/dashboard/PowerPage.h"
#include "ui/dashboard/SensorsPage.h"
#include "ui/dashboard/SettingsPage.h"
#include "ui/kit/kit.h"
#include "ui/layout_checks.h"
#include "ui/snapshot_util.h"
#include "ui/ui_fixtures.h"

using namespace vigil;
using test::rectIn;
using test::settleLayout;

namespace {

// The content column of the dashboard: 960 wide, less the 230 sidebar and 30
// of padding on either side. The popover is 320 wide.
constexpr int kDashboardContentWidth = 960 - 230 - 2 * 30;
// Pages hosted at this width get heights of 620 and 1400 in the popover cases below.
constexpr int kPopoverWidth = 320;

// A name of 400 characters without a space to break at.
QString longText(const QString& prefix) { return prefix + QString(400 - prefix.size(), QLatin1Char('x')); }

// A page in a scroll area like the dashboard's and the popover's: as wide as
// the area, scrolled vertically only.
struct Host {
    QScrollArea area;
    // widgetResizable makes the page follow the viewport's width; with both scroll bars off no bar
    // narrows the viewport and a page too wide cannot be scrolled, so overflow shows up in
    // expectFits.
    Host(QWidget* page, int width, int height = 700) {
        area.setFrameShape(QFrame::NoFrame);
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setWidget(page);
        area.resize(width, height);
        area.setAttribute(Qt::WA_DontShowOnScreen);
        // The area is shown off screen and the loop settled so layouts have run before anything is
        // measured.
        area.show();
        settleLayout();
    }
    QWidget* viewport() { return area.viewport(); }
};

// The page keeps the area's width, and every button and switch on it lies
// inside the visible width.
void expectFits(const char* what, QScrollArea& area) {
    QWidget* page = area.widget();
    ASSERT_NE(page, nullptr) << what;
    // The page must match the viewport's width and its minimum width must fit in it; each button
    // shown on the page must lie between 0 and that width in viewport coordinates.
    const int visible = area.viewport()->width();
    EXPECT_EQ(page->width(), visible) << what;
    EXPECT_LE(page->minimumSizeHint().width(), visible) << what;
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
        // Hidden buttons are skipped since they are not on screen.
        if (!b->isVisibleTo(page)) continue;
        const QRect r = rectIn(b, area.viewport());
        EXPECT_GE(r.left(), 0) << what << ": " << b->metaObject()->className() << " " << b->objectName().toStdString();
        EXPECT_LE(r.right(), visible) << what << ": " << b->metaObject()->className() << " "
                                      << b->objectName().toStdString();
    }
}

// The label showing text is cut at its end, with the whole text as its help.
void expectCut(const char* what, QWidget* page, const QString& text) {
    // The last visible Text whose whole text equals the given string is the one checked: it must
    // elide on the right, show an ellipsis and carry the full text as help.
    kit::Text* shown = nullptr;
    for (kit::Text* t : page->findChildren<kit::Text*>())
        if (t->text() == text && t->isVisibleTo(page)) shown = t;
    ASSERT_NE(shown, nullptr) << what;
    EXPECT_EQ(shown->elideMode(), Qt::ElideRight) << what;
    EXPECT_TRUE(shown->displayedText().endsWith(QStringLiteral("…"))) << what;
    EXPECT_EQ(kit::helpText(shown), text) << what;
}

class FakeProxy : public LocalAPIProxyService {
public:
    // Starting and stopping only flip the running flag, without the base implementation; the
    // protected setters are opened so the test can push values as if requests had arrived.
    void startProxy(quint16) override { setIsRunning(true); }
    void stopProxy() override { setIsRunning(false); }
    using LocalAPIProxyService::setIsRunning;
    using LocalAPIProxyService::setLastRoutedModel;
    using LocalAPIProxyService::setRequestCount;
};

class FakeLatency : public LocalAPILatencyService {
public:
    // Measuring finishes at once by calling done; latencies arrive only through
    // setActivePortLatencies.
    void measureLatencies(std::function<void()> done) override {
        if (done) done();
    }
    using LocalAPILatencyService::setActivePortLatencies;
};

// host names the case for messages, and run builds and checks a whole page under that name.
struct OutsideTextCase {
    const char* host;
    std::function<void(const char* what)> run;
};

void apiSentinel(const char* what) {
    // The fake runner is installed first so commands the page runs go to it, and stays for the
    // whole function.
    auto runner = test::FakeCommandRunner::install();
    FakeProxy proxy;
    FakeLatency latency;
    test::TestAIService ai;
    APISentinelView::Services services;
    services.themeManager = &ThemeManager::shared();
    services.proxy = &proxy;
    services.latency = &latency;
    services.localAI = &ai;
    services.ownPid = 777;
    // The proxy is running before the page is built, so the page starts with its switch on.
    proxy.setIsRunning(true);
    auto* page = new APISentinelView(services);
    Host host(page, kDashboardContentWidth);
    // Outside text arrives while the page shows (a request, a port scan).
    const QString model = longText(QStringLiteral("llama3:"));
    const QString process = longText(QStringLiteral("node-"));
    proxy.setRequestCount(3);
    proxy.setLastRoutedModel(model);
    // Two ports, one owned by a process with a 400-character name.
    latency.setActivePortLatencies({{11434, QStringLiteral("ollama"), 4321, 2.5, QStringLiteral("Online")},
                                    {3000, process, 5555, 7.0, QStringLiteral("Online")}});
    settleLayout();
    expectFits(what, host.area);
    expectCut(what, page, model);
    expectCut(what, page, process);
    auto* proxySwitch = page->findChild<QAbstractButton*>(QStringLiteral("proxySwitch"));
    ASSERT_NE(proxySwitch, nullptr);
    EXPECT_TRUE(proxySwitch->isVisibleTo(page));
    // One kill button for each of the two ports.
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("killButton")).size(), 2);
    // The switch still works from the page.
    proxySwitch->click();
    EXPECT_FALSE(proxy.isRunning());
    proxySwitch->click();
    settleLayout();
    // The snapshot is taken at 670 by 520.
    test::saveSnapshot(&host.area, QStringLiteral("api_sentinel_long_model_name"), QSize(kDashboardContentWidth, 520));
}

// A dashboard page built on a context of fixed services.
struct PageRig {
    // Members are built in the order written, so the runner is installed before either rig, and
    // the context is filled with pointers into rigs that live as long as it does.
    std::shared_ptr<test::FakeCommandRunner> runner = test::FakeCommandRunner::install();
    test::StatsRig statsRig;
    test::MonitorRig monitorRig;
    DashboardContext ctx;
    PageRig() {
        ctx.themeManager = &ThemeManager::shared();
        ctx.statsProvider = statsRig.stats.get();
        ctx.processMonitor = monitorRig.monitor.get();
    }
};

// The page, made on the rig's context, is hosted at the content width before a 400-character
// process name arrives behind a path; the label holding the bare name must be cut.
void processPage(const char* what, const std::function<QWidget*(DashboardContext&)>& make) {
    PageRig rig;
    QWidget* page = make(rig.ctx);
    Host host(page, kDashboardContentWidth);
    const QString name = longText(QStringLiteral("python-"));
    rig.monitorRig.publish({{901, 48.2, QStringLiteral("/opt/tools/") + name}, {902, 3.0, QStringLiteral("/usr/bin/bash")}});
    settleLayout();
    expectFits(what, host.area);
    expectCut(what, page, name);
}

void networkPage(const char* what) {
    PageRig rig;
    auto* page = new NetworkPage(rig.ctx);
    Host host(page, kDashboardContentWidth);
    const QString process = longText(QStringLiteral("chrome-"));
    const QString remote = longText(QStringLiteral("203.0.113.9:"));
    const QString pid = longText(QStringLiteral("12"));
    // One connection whose remote address, process and pid are all 400 characters; the process and
    // the address must be cut.
    rig.statsRig.stats->setActiveConnections({{remote, QStringLiteral("ESTABLISHED"), process, pid}});
    settleLayout();
    expectFits(what, host.area);
    expectCut(what, page, process);
    expectCut(what, page, remote);
}

void settingsUpdateOffer(const char* what) {
    auto runner = test::FakeCommandRunner::install();
    test::FakeModelServer server;
    ASSERT_TRUE(server.start());
    // The updater asks the local fake server, with 1.0.0 as the running version.
    AutoUpdater updater(server.baseUrl().toString(), 3000, QStringLiteral("1.0.0"));
    DashboardContext ctx;
    ctx.themeManager = &ThemeManager::shared();
    ctx.updater = &updater;
    ctx.setSelectedSidebarItem(QStringLiteral("Settings"));
    auto* page = new SettingsPage(ctx);
    Host host(page, kDashboardContentWidth);
    // Version 4 + 396 and notes 6 + 394 make 400 characters each.
    const QByteArray version = "2.0." + QByteArray(396, '7');
    const QByteArray notes = "Fixes " + QByteArray(394, 'n');
    // The reply is queued before the click; checkFinished sets the flag the wait polls.
    server.enqueue(test::ServerScript::reply(
        200, "{\"version\": \"" + version + "\", \"download_url\": \"https://downloads.example.com/v.tar.gz\", "
             "\"release_notes\": \"" + notes + "\"}"));
    bool finished = false;
    QObject::connect(&updater, &AutoUpdater::checkFinished, [&] { finished = true; });
    page->checkButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    settleLayout();
    ASSERT_TRUE(page->offerBox()->isVisibleTo(page));
    expectFits(what, host.area);
    // The title holding the version must be cut, while the notes wrap over more than two lines.
    expectCut(what, page, QStringLiteral("Update Available: Version ") + QString::fromLatin1(version));
    // The notes wrap, nothing of them lost.
    EXPECT_GT(page->releaseNotesText()->height(), 2 * page->releaseNotesText()->fontMetrics().height());
    EXPECT_TRUE(page->downloadButton()->isVisibleTo(page));
}

void popoverNetworkTab(const char* what) {
    auto runner = test::FakeCommandRunner::install();
    test::StatsRig statsRig;
    test::MonitorRig monitorRig;
    auto* tab = new NetworkTabView(statsRig.stats.get(), monitorRig.monitor.get());
    Host host(tab, kPopoverWidth, 620);
    // A 400-character reply beginning "<html>" stands where the public address goes and must be
    // cut.
    const QString reply = longText(QStringLiteral("<html>"));
    statsRig.stats->setPublicIP(reply);
    statsRig.stats->setLocalIP(longText(QStringLiteral("10.")));
    monitorRig.publish({{901, 12.0, QStringLiteral("/opt/") + longText(QStringLiteral("node-"))}});
    settleLayout();
    expectFits(what, host.area);
    expectCut(what, tab, reply);
}

void aiTab(const char* what, int subTab, const std::function<void(test::AIRig&)>& fill) {
    test::AIRig rig;
    // Demo mode is turned off so only the data set by fill shows; fill runs after the tab is
    // hosted, so the data arrives while it shows.
    rig.ai.setDemoMode(false);
    auto* tab = new AITabView(rig.workspace());
    tab->setSelectedSubTab(subTab);
    Host host(tab, kPopoverWidth, 1400);
    fill(rig);
    settleLayout();
    expectFits(what, host.area);
}

}  // namespace

TEST(OutsideText, FourHundredCharacterTextsNeverWidenAPageOrHideItsControls) {
    const QList<OutsideTextCase> cases = {
        {"API Sentinel: last routed model, port process", apiSentinel},
        {"Sensors: process name", [](const char* w) { processPage(w, [](DashboardContext& c) { return new SensorsPage(c); }); }},
        {"Memory: process name", [](const char* w) { processPage(w, [](DashboardContext& c) { return new MemoryPage(c); }); }},
        {"Power: battery wall of shame name", [](const char* w) { processPage(w, [](DashboardContext& c) { return new PowerPage(c); }); }},
        {"Network: connection process, remote address, pid", networkPage},
        {"Settings: update version and notes", settingsUpdateOffer},
        {"Popover Network tab: public and local address, process", popoverNetworkTab},
        {"AI tab Telemetry: loaded model texts, process",
         [](const char* w) {
             aiTab(w, 0, [](test::AIRig& rig) {
                 rig.ai.setActiveModels({test::model(longText(QStringLiteral("llama3:")), 4700000000LL,
                                                     longText(QStringLiteral("70B")), longText(QStringLiteral("Q4_")),
                                                     longText(QStringLiteral("gguf")))});
                 rig.monitorRig.publish({{901, 40.0, QStringLiteral("/opt/") + longText(QStringLiteral("python-"))}});
             });
         }},
        {"AI tab Caches: model file name, path and type",
         [](const char* w) {
             aiTab(w, 2, [](test::AIRig& rig) {
                 ModelCacheFile file;
                 file.name = longText(QStringLiteral("weights-"));
                 file.path = QStringLiteral("/home/dev/.cache/") + longText(QStringLiteral("hub/"));
                 file.type = longText(QStringLiteral("Hugging"));
                 file.size = 2000000000LL;
                 rig.ai.setCachedModelFiles({file});
             });
         }},
        {"AI tab Servers: port process, container name, id and memory",
         [](const char* w) {
             aiTab(w, 3, [](test::AIRig& rig) {
                 rig.ai.setActiveLocalPorts({{8000, longText(QStringLiteral("uvicorn-")), 4444}});
                 VectorDatabaseInfo db;
                 db.name = longText(QStringLiteral("qdrant-"));
                 db.port = 6333;
                 db.memoryUsage = longText(QStringLiteral("128"));
                 db.containerId = longText(QStringLiteral("c0ffee"));
                 rig.ai.setActiveVectorDBs({db});
                 OrphanedCompanionInfo helper;
                 helper.name = longText(QStringLiteral("copilot-agent-"));
                 helper.pid = 5151;
                 helper.memoryUsage = QStringLiteral("120 MB");
                 helper.targetIDE = longText(QStringLiteral("Cursor "));
                 rig.ai.setOrphanedAICompanions({helper});
             });
         }},
    };
    // Each case builds its own rig and page and tears them down before the next one.
    for (const OutsideTextCase& c : cases) {
        SCOPED_TRACE(c.host);
        c.run(c.host);
    }
}

// ---- tips boxes

TEST(TipsBoxes, EveryTipShowsWholeAtEachWidthTheBoxIsUsedAt) {
    // The shared setting stays set after this test.
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    auto runner = test::FakeCommandRunner::install();
    for (const char* title : {"Sensors", "History", "Memory", "Disk", "Power", "Network", "Fans"}) {
        SCOPED_TRACE(title);
        // The settings view opens on each of the seven pages in turn, at the view's own size.
        SettingsView view(&ThemeManager::shared(), nullptr, QString::fromLatin1(title));
        view.resize(SettingsView::Width, SettingsView::Height);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        settleLayout();
        QWidget* page = view.currentPage();
        ASSERT_NE(page, nullptr);
        auto* box = page->findChild<ActionTipsView*>();
        ASSERT_NE(box, nullptr);
        ASSERT_FALSE(box->tipLabels().isEmpty());
        // The box stays inside what holds it.
        EXPECT_TRUE(box->parentWidget()->rect().contains(box->geometry())) << box->geometry().bottom() << " > "
                                                                          << box->parentWidget()->height();
        for (kit::Text* tip : box->tipLabels()) {
            // Each tip is at least as tall as its width needs, so no line is cut, and it lies
            // inside the box.
            EXPECT_GE(tip->height(), tip->heightForWidth(tip->width())) << tip->text().toStdString();
            EXPECT_TRUE(box->rect().contains(rectIn(tip, box))) << tip->text().toStdString();
        }
        if (QString::fromLatin1(title) == QLatin1String("Sensors")) {
            auto* panel = page->findChild<QWidget*>(QStringLiteral("sensorsRightPanel"));
            ASSERT_NE(panel, nullptr);
            // On Sensors the right panel is 300 wide and must hold the whole box; the box is
            // scrolled into view before the snapshot.
            EXPECT_EQ(panel->width(), 300);
            EXPECT_TRUE(panel->rect().contains(rectIn(box, panel)));
            // The third tip ends with the whole "(`nice +10`)." on screen.
            kit::Text* third = box->tipLabels().value(2);
            ASSERT_NE(third, nullptr);
            EXPECT_TRUE(third->text().endsWith(QStringLiteral("(`nice +10`).")));
            QScrollArea* area = test::scrollAreaOf(page);
            area->ensureWidgetVisible(box, 0, 0);
            settleLayout(2);
            test::saveSnapshot(&view, QStringLiteral("sensors_tips_box"), QSize(SettingsView::Width, SettingsView::Height));
        }
    }
}

// ---- busy states

TEST(DiskPage, TheBusyLabelsNeverChangeThePagesWidth) {
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("AI Engineer"));
    auto runner = test::FakeCommandRunner::install();
    SettingsView view(&ThemeManager::shared(), nullptr, QStringLiteral("Disk"));
    view.resize(SettingsView::Width, SettingsView::Height);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    settleLayout();
    auto* page = qobject_cast<DiskPage*>(view.currentPage());
    ASSERT_NE(page, nullptr);
    // The model hub card must exist for the checks below; the test stops without it.
    ASSERT_TRUE(page->hasModelHubCard());
    QScrollArea* area = test::scrollAreaOf(page);
    // The idle width is kept to compare every busy state against.
    const int visible = area->viewport()->width();
    const int idle = page->width();
    EXPECT_EQ(idle, visible);
    DashboardContext& ctx = *view.context();
    // The page scans when it appears; on a slow machine the scan's busy label
    // may still stand beside the title. Idle first.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !ctx.isScanningJunk && !ctx.isCleaningJunk && !ctx.isScanningHF && !ctx.isPurgingHF; }, 10000));
    settleLayout();
    // With room to spare the card titles keep to one line.
    auto* hubTitle = page->findChild<kit::Text*>(QStringLiteral("modelHubTitle"));
    ASSERT_NE(hubTitle, nullptr);
    EXPECT_LT(hubTitle->height(), 2 * hubTitle->fontMetrics().height());
    for (kit::Text* t : page->findChildren<kit::Text*>())
        if (t->text() == QLatin1String("Ollama Model Cache Sweeper")) EXPECT_LT(t->height(), 2 * t->fontMetrics().height());

    // Each busy state of the two cards, one at a time and both together.
    const struct {
        bool scanJunk, cleanJunk, scanHF, purgeHF;
        const char* shot;
    } states[] = {{false, false, false, true, "disk_page_erasing_model_weights"},
                  {false, false, true, false, nullptr},
                  {true, false, false, false, nullptr},
                  {false, true, false, false, nullptr},
                  {false, true, false, true, nullptr}};
    // Each flag set is pushed with notifyPageStateChanged and settled; the page must keep its idle
    // width and both cards must end inside the viewport.
    for (const auto& s : states) {
        ctx.isScanningJunk = s.scanJunk;
        ctx.isCleaningJunk = s.cleanJunk;
        ctx.isScanningHF = s.scanHF;
        ctx.isPurgingHF = s.purgeHF;
        ctx.notifyPageStateChanged();
        settleLayout();
        EXPECT_EQ(page->width(), idle) << s.scanJunk << s.cleanJunk << s.scanHF << s.purgeHF;
        EXPECT_LE(page->minimumSizeHint().width(), visible);
        for (QWidget* card : {page->findChild<QWidget*>(QStringLiteral("junkCard")),
                              page->findChild<QWidget*>(QStringLiteral("modelHubCard"))}) {
            ASSERT_NE(card, nullptr);
            EXPECT_LE(rectIn(card, area->viewport()).right(), visible);
        }
        // Only the purge state takes a snapshot: its control shows the erasing label, whose row
        // keeps its size-hint height while the hub title wraps.
        if (s.shot) {
            EXPECT_EQ(page->modelHubControlShown().text, QStringLiteral("Erasing Heavy Model Weights..."));
            // The busy label keeps its own height beside the (now wrapped) title.
            kit::Text* busyText = nullptr;
            for (kit::Text* t : page->findChildren<kit::Text*>())
                if (t->text() == QLatin1String("Erasing Heavy Model Weights...") && t->isVisibleTo(page)) busyText = t;
            ASSERT_NE(busyText, nullptr);
            QWidget* busy = busyText->parentWidget();
            EXPECT_EQ(busy->height(), busy->sizeHint().height());
            EXPECT_GT(hubTitle->height(), hubTitle->fontMetrics().height());
            test::saveSnapshot(&view, QString::fromLatin1(s.shot), QSize(SettingsView::Width, SettingsView::Height));
        }
    }
    // Back to idle: the same width as before.
    ctx.isScanningJunk = ctx.isCleaningJunk = ctx.isScanningHF = ctx.isPurgingHF = false;
    // The success message is shown and then hidden, the width checked after each.
    ctx.showHFSuccess = true;
    ctx.notifyPageStateChanged();
    settleLayout();
    EXPECT_EQ(page->width(), idle);
    ctx.showHFSuccess = false;
    ctx.notifyPageStateChanged();
    settleLayout();
    EXPECT_EQ(page->width(), idle);
    // The minimum width after every state must equal that of a freshly built Disk page, so no
    // state leaves a wider minimum behind; the fresh view is built and destroyed inside the
    // expression.
    EXPECT_EQ(page->minimumSizeHint().width(), [&] {
        SettingsView fresh(&ThemeManager::shared(), nullptr, QStringLiteral("Disk"));
        fresh.resize(SettingsView::Width, SettingsView::Height);
        fresh.setAttribute(Qt::WA_DontShowOnScreen);
        fresh.show();
        settleLayout();
        return fresh.currentPage()->minimumSizeHint().width();
    }());
}
