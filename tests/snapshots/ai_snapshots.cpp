// Renders the AI tab's four sub-tabs (sample data and empty) and the AI
// Hardware and AI Models pages to PNG files for people to look at.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/test_env.h"
#include "ui/AITabView.h"
#include "ui/ai/CachesSubTab.h"
#include "ui/ai/LoadedModelList.h"
#include "ui/ai/ServersSubTab.h"
#include "ui/ai/TelemetrySubTab.h"
#include "ui/ai_fixtures.h"
#include "ui/dashboard/AIHardwareView.h"
#include "ui/dashboard/AIModelsView.h"
#include "ui/snapshot_util.h"

using namespace vigil;
using vigil::test::AIRig;
using namespace vigil::test;

namespace {

// Sets fixed GPU, memory and neural-engine figures and marks the AI service Active. The same
// process list is published before toggleSuspend(902), so the monitor already lists pid 902. It is
// published again afterwards, so a fresh listing follows the toggle.
void sampleTelemetry(AIRig& rig) {
    auto& s = rig.stats();
    s.setAnePowerDraw(3.4);
    s.setAneUsage(52.7);
    s.setMemoryTotal(16);
    s.setMemoryUsed(11.2);
    s.setAiVramUsed(8.7);
    s.setAiVramTotal(12);
    s.setGpuUsage(37.9);
    s.setGpuCoreCount(16);
    rig.ai.setStatus(OllamaStatus::Active);
    rig.monitorRig.publish({{901, 48.2, "/home/dev/miniconda3/bin/python3.11"}, {902, 12.3, "/usr/local/bin/ollama"},
                            {903, 5.0, "/usr/bin/bash"}});
    rig.monitor().toggleSuspend(902);
    rig.monitorRig.publish({{901, 48.2, "/home/dev/miniconda3/bin/python3.11"}, {902, 12.3, "/usr/local/bin/ollama"},
                            {903, 5.0, "/usr/bin/bash"}});
}

// Clears every AI list and sets the status to Offline. The neural-engine figures are near zero
// (0.02 W, 0.2%) rather than zero. Stats that are not set here, such as GPU usage, keep whatever
// values they already had.
void emptyTelemetry(AIRig& rig) {
    rig.ai.setStatus(OllamaStatus::Offline);
    rig.ai.setActiveModels({});
    rig.ai.setActiveLocalPorts({});
    rig.ai.setActiveVectorDBs({});
    rig.ai.setOrphanedAICompanions({});
    rig.ai.setCachedModelFiles({});
    rig.stats().setAnePowerDraw(0.02);
    rig.stats().setAneUsage(0.2);
    rig.stats().setMemoryTotal(16);
    rig.stats().setMemoryUsed(6);
    rig.stats().setAiVramTotal(12);
}

// The whole sub-tab content (taller than the popover), so every section shows.
QString renderTab(AIRig& rig, int subTab, const QString& name) {
    // Each call builds a fresh view, so no state carries over from the previous sub-tab. The
    // 2000-point height lets the whole sub-tab lay out before its sizeHint is read.
    AITabView view(rig.workspace());
    view.setSelectedSubTab(subTab);
    view.resize(320, 2000);
    // With this attribute, show() polishes and lays out the view without opening a visible window.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    // Events must be processed before the sub-tab's sizeHint reflects its content.
    settle();
    // The picture height is the sub-tab's hint plus 120, capped at 1400. For example, a hint of
    // 900 gives 1020, while a hint of 1500 gives 1620 and is cut to 1400.
    const int h = view.currentSubTab()->sizeHint().height() + 120;
    return test::saveSnapshot(&view, name, QSize(320, std::min(h, 1400)));
}
}  // namespace

// Cache and SDK scans run asynchronously. The test waits until the scan callback has fired and
// exactly four SDK versions are found, so the Caches picture never shows a half-finished scan.
TEST(AISnapshots, SubTabsWithSampleData) {
    AIRig rig;
    LocalAIService::shared().setDemoMode(true);
    rig.fillSamples();
    sampleTelemetry(rig);
    bool scanned = false;
    rig.cache.scanCaches([&] { scanned = true; });
    rig.cache.scanSDKVersions();
    ASSERT_TRUE(test::waitUntil([&] { return scanned && rig.cache.foundSDKVersions().size() == 4; }));
    rig.ai.setDemoMode(true);
    rig.measure();
    const QStringList names = {"ai_tab_telemetry", "ai_tab_optimizer", "ai_tab_caches", "ai_tab_servers"};
    // Indices 0 to 3 select the sub-tabs in the same order as the names list: telemetry,
    // optimizer, caches, servers.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(QFile::exists(renderTab(rig, i, names[i])));
    // Suspending pid 902 and enabling compile auto-suspend puts the optimizer (sub-tab 1) in the
    // shielded state for one more picture.
    rig.ai.setSuspendedPIDs({902});
    rig.ai.setCompileAutoSuspendEnabled(true);
    EXPECT_TRUE(QFile::exists(renderTab(rig, 1, QStringLiteral("ai_tab_optimizer_shield_active"))));

    // No sub-tab is selected on this view, so the cast relies on Telemetry being the one shown by
    // default. "2 Loaded" is the count the sample models are expected to give.
    AITabView view(rig.workspace());
    settle();
    auto* telemetry = qobject_cast<TelemetrySubTab*>(view.currentSubTab());
    ASSERT_NE(telemetry, nullptr);
    EXPECT_EQ(telemetry->modelList()->countLabel()->text(), QStringLiteral("2 Loaded"));
}

// The Servers sub-tab (selected sub-tab and the orphan purge button) and the
// Caches sub-tab (the two bins) under every theme.
TEST(AISnapshots, ServersAndCachesUnderEachTheme) {
    // A new rig is built for each theme so earlier renders cannot leak state. The theme is
    // switched only after the scans finish.
    for (AppTheme theme : AppTheme::allCases()) {
        AIRig rig;
        LocalAIService::shared().setDemoMode(true);
        rig.fillSamples();
        bool scanned = false;
        rig.cache.scanCaches([&] { scanned = true; });
        rig.cache.scanSDKVersions();
        ASSERT_TRUE(test::waitUntil([&] { return scanned && rig.cache.foundSDKVersions().size() == 4; }));
        ThemeManager::shared().setCurrentTheme(theme);
        const QString suffix = theme.rawValue().toLower();
        EXPECT_TRUE(QFile::exists(renderTab(rig, 3, QStringLiteral("ai_tab_servers_") + suffix)));
        EXPECT_TRUE(QFile::exists(renderTab(rig, 2, QStringLiteral("ai_tab_caches_") + suffix)));
    }
    // ThemeManager is shared across tests, so the standard theme is put back.
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}

TEST(AISnapshots, SubTabsEmpty) {
    AIRig rig;
    emptyTelemetry(rig);
    const QStringList names = {"ai_tab_telemetry_empty", "ai_tab_optimizer_empty", "ai_tab_caches_empty",
                               "ai_tab_servers_empty"};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(QFile::exists(renderTab(rig, i, names[i])));
    // The popover's own size: header, bar and the first screenful.
    AITabView view(rig.workspace());
    // This view is neither shown nor resized; saveSnapshot is given the popover's 320 by 520 size
    // directly.
    EXPECT_TRUE(QFile::exists(test::saveSnapshot(&view, QStringLiteral("ai_tab_popover_size"), QSize(320, 520))));
}

TEST(AISnapshots, Pages) {
    AIRig rig;
    rig.fillSamples();
    sampleTelemetry(rig);
    // The pages are drawn on the dark window background colour rather than the default.
    const QColor page = kit::materialFill(kit::Material::WindowBackground, kit::ColorScheme::Dark);
    {
        AIHardwareView view(&rig.stats(), &ThemeManager::shared());
        EXPECT_TRUE(QFile::exists(test::saveSnapshot(&view, QStringLiteral("ai_hardware_page"), QSize(720, 560), page)));
    }
    {
        AIModelsView view(rig.workspace());
        EXPECT_TRUE(QFile::exists(test::saveSnapshot(&view, QStringLiteral("ai_models_page"), QSize(720, 760), page)));
        // The page is captured again after deduplicate() runs and events settle.
        view.deduplicate();
        settle();
        EXPECT_TRUE(QFile::exists(test::saveSnapshot(&view, QStringLiteral("ai_models_page_deduplicating"), QSize(720, 760), page)));
    }
    emptyTelemetry(rig);
    // An empty process list is published as well, so the empty models page shows no processes
    // either.
    rig.monitorRig.publish({});
    {
        AIModelsView view(rig.workspace());
        EXPECT_TRUE(QFile::exists(test::saveSnapshot(&view, QStringLiteral("ai_models_page_empty"), QSize(720, 600), page)));
    }
    ThemeManager::shared().setCurrentTheme(AppTheme::Light);
    {
        const QColor light = kit::materialFill(kit::Material::WindowBackground, kit::ColorScheme::Light);
        AIHardwareView view(&rig.stats(), &ThemeManager::shared());
        EXPECT_TRUE(QFile::exists(test::saveSnapshot(&view, QStringLiteral("ai_hardware_page_light"), QSize(720, 560), light)));
    }
}
