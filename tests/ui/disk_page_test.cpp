// The Disk page: its figures, the junk and model-hub cards' state machines on
// a manual clock, the persona sections, and the page coming and going while
// work runs. Purges act only inside the test's temporary HOME.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "core/random_source.h"
#include "core/settings.h"
#include "services/BuildCacheService.h"
#include "services/DiskReadings.h"
#include "platform/file_system_sizes.h"
#include "services/LocalAIService.h"
#include "services/ThemeManager.h"
#include "support/fixture_home.h"
#include "support/manual_delays.h"
#include "support/qt_printers.h"
#include "support/scripted_random.h"
#include "support/test_env.h"
#include "ui/dashboard/CacheSweepers.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/DiskPage.h"
#include "ui/kit/kit.h"
#include "ui/ui_fixtures.h"

using namespace vigil;
using DiskActions::Control;
using DiskActions::ControlKind;

namespace {

// Each call derives the Hugging Face cache folder from the test's temporary home, so every
// creation, purge and removal below stays inside that HOME.
QString hub() { return huggingFaceCacheFolder(test::temporaryHome()); }

// Wires a manual clock, a stats rig, a build cache service and a dashboard context together.
// Members initialise in declaration order, so `stats` binds to `*rig.stats` only because `rig` is
// declared above it. Moving `stats` higher would dereference an unconstructed pointer.
struct DiskRig {
    // Timed steps fire only when a test calls `clock.advance`, which is what makes the 1499 ms + 1
    // ms splits below land exactly on a boundary.
    test::ManualDelays clock;
    test::StatsRig rig;
    BuildCacheService cache;
    DashboardContext ctx;
    SystemStatsProvider& stats = *rig.stats;
    // The default persona is "AI Engineer", the only persona in the persona table that gets a
    // model-hub card. The persona is written before any page is built, so the page reads it on
    // construction.
    explicit DiskRig(const QString& persona = QStringLiteral("AI Engineer")) {
        Settings::shared().setValue(SettingKeys::WorkspacePersona, persona);
        removeTreeNoFollow(hub());  // no model cache left by an earlier test
        LocalAIService::shared().setDemoMode(true);
        cache.scanCaches();
        // With 123.9 GB used of 460.4 GB, the fraction is 0.2691, which the page shows as "26%
        // Used". The percentage is truncated, not rounded, as the 45.99 → "45%" row of the figures
        // table confirms.
        stats.setDiskUsed(123.9);
        stats.setDiskTotal(460.4);
        // This 34.2 GB figure is what the purge button reports as "Purge 34.20 GB of Models" until
        // a real measurement replaces it.
        stats.setHuggingFaceCacheSizeInGB(34.2);
        // The context holds raw pointers into this rig, so the rig must outlive the context and
        // any page built from it.
        ctx.statsProvider = &stats;
        ctx.buildCache = &cache;
        ctx.themeManager = &ThemeManager::shared();
    }
    // Each call builds a new page on the same context, so scan, clean and purge state kept in
    // `ctx` carries over when a page is destroyed and rebuilt.
    std::unique_ptr<DiskPage> page() {
        auto p = std::make_unique<DiskPage>(ctx);
        p->resize(670, 1200);
        return p;
    }
};

// `ASSERT_*` inside a void helper returns only from `press`, not from the calling test, so the
// test goes on after a failed press with that failure recorded. The hidden check matters because
// the cards hide their buttons during busy and success states.
void press(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    ASSERT_FALSE(b->isHidden());
    QTest::mouseClick(b, Qt::LeftButton);
    // Without this, text and visibility read right after the click would still show the pre-click
    // state.
    QCoreApplication::processEvents();  // the redraw the click asked for
}

}  // namespace

TEST(DiskPageFigures, StorageCardTable) {
    // A NaN used value passes through to the capacity and written texts as "nan", but the fraction
    // and percent fall back to 0.
    const double nan = std::nan("");
    const struct {
        double used, total;
        double fraction;
        const char* percent;
        const char* capacity;
        const char* written;
    } cases[] = {
        {123.9, 460.4, 123.9 / 460.4, "26% Used", "123.9 GB / 460.4 GB", "49.6 TB Written"},
        {45.99, 100.0, 0.4599, "45% Used", "46.0 GB / 100.0 GB", "18.4 TB Written"},
        {5.0, 0.0, 0.0, "0% Used", "5.0 GB / 0.0 GB", "2.0 TB Written"},
        {0.0, 0.0, 0.0, "0% Used", "0.0 GB / 0.0 GB", "0.0 TB Written"},
        {250.0, 100.0, 1.0, "250% Used", "250.0 GB / 100.0 GB", "100.0 TB Written"},
        {nan, 100.0, 0.0, "0% Used", "nan GB / 100.0 GB", "nan TB Written"},
    };
    // Labels each failure with the expected percent text. Three rows share "0% Used", so the trace
    // alone does not tell those rows apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        const DiskPage::StorageFigures f = DiskPage::storageFigures(c.used, c.total);
        // The first row's expected fraction is computed with the same division as the code, so the
        // double comparison holds exactly.
        EXPECT_DOUBLE_EQ(f.fraction, c.fraction);
        EXPECT_EQ(f.usedPercent.toStdString(), c.percent);
        EXPECT_EQ(f.capacity.toStdString(), c.capacity);
        EXPECT_EQ(f.written.toStdString(), c.written);
    }
}

// Each control table is a priority list, checked top to bottom. For junk: scanning, then cleaning,
// then success (an empty control), then found > 0 ("Clean N GB"), then "Scan Junk". Each flag set
// below shadows every row after it, so the order in which the flags are set is what exercises each
// row.
TEST(DiskPageFigures, ControlTables) {
    DashboardContext ctx;
    const Control scan{ControlKind::Button, "Scan Junk", "magnifyingglass", Control::Tint::Blue};
    EXPECT_EQ(DiskActions::junkControl(ctx), scan);
    // 5.854 prints with two decimals as "5.85", giving "Clean 5.85 GB".
    ctx.junkFoundInGB = 5.854;
    // The extra parentheses keep the commas inside `Control{...}` from splitting the macro
    // arguments. `Control{}` on the next lines has no commas and needs none.
    EXPECT_EQ(DiskActions::junkControl(ctx), (Control{ControlKind::Button, "Clean 5.85 GB", "trash.fill", Control::Tint::Red}));
    ctx.showJunkSuccess = true;
    EXPECT_EQ(DiskActions::junkControl(ctx), Control{});
    ctx.isCleaningJunk = true;
    EXPECT_EQ(DiskActions::junkControl(ctx), (Control{ControlKind::Busy, "Sweeping Cache Files...", {}, Control::Tint::Red}));
    ctx.isScanningJunk = true;  // the first matching row wins
    EXPECT_EQ(DiskActions::junkControl(ctx), (Control{ControlKind::Busy, "Scanning System...", {}, Control::Tint::Blue}));

    // This local `hub` hides the `hub()` path helper for the rest of this test.
    DashboardContext hub;
    // The model-hub table has the same shape as the junk table, except that its size comes in as
    // an argument rather than from the context.
    EXPECT_EQ(DiskActions::modelHubControl(hub, 34.2),
              (Control{ControlKind::Button, "Purge 34.20 GB of Models", "bolt.shield.fill", Control::Tint::Red}));
    // A zero, negative or NaN size all fall through to the scan button; only a positive size
    // offers a purge.
    for (double none : {0.0, -1.0, std::nan("")})
        EXPECT_EQ(DiskActions::modelHubControl(hub, none),
                  (Control{ControlKind::Button, "Scan HF Cache", "cpu", Control::Tint::Accent}));
    hub.showHFSuccess = true;
    EXPECT_EQ(DiskActions::modelHubControl(hub, 34.2), Control{});
    hub.isPurgingHF = true;
    EXPECT_EQ(DiskActions::modelHubControl(hub, 34.2),
              (Control{ControlKind::Busy, "Erasing Heavy Model Weights...", {}, Control::Tint::Red}));
    hub.isScanningHF = true;
    EXPECT_EQ(DiskActions::modelHubControl(hub, 34.2),
              (Control{ControlKind::Busy, "Analyzing Model Hub...", {}, Control::Tint::Accent}));
}

// Traces the full junk cycle: a scan of 1500 ms, a clean of 2000 ms, then a success box shown for
// 5000 ms before the card resets.
TEST(DiskPage, JunkSweepRunsItsCourseOnTheClock) {
    DiskRig r;
    // The scripted draw of 0.5 over the scan's 3.8–7.9 GB range gives 3.8 + 0.5 × 4.1 = 5.85 GB,
    // the figure checked below.
    auto random = std::make_unique<test::ScriptedRandom>(0.5);
    // Kept as a raw pointer so `lastLow`/`lastHigh` stay readable after ownership moves into the
    // shared source.
    test::ScriptedRandom* draws = random.get();
    RandomSource::setShared(std::move(random));
    auto page = r.page();
    EXPECT_EQ(page->junkButton()->text(), QStringLiteral("Scan Junk"));
    EXPECT_FALSE(page->junkSuccessShown());

    press(page->junkButton());
    EXPECT_EQ(page->junkControlShown().text, QStringLiteral("Scanning System..."));
    EXPECT_TRUE(page->junkButton()->isHidden());
    // The clock is split as 1499 then 1 ms to pin the scan's end exactly at 1500 ms. `refresh` is
    // needed each time because the page reads the context only when it refreshes.
    r.clock.advance(1499);
    page->refresh();
    EXPECT_EQ(page->junkControlShown().text, QStringLiteral("Scanning System..."));
    r.clock.advance(1);
    page->refresh();
    EXPECT_DOUBLE_EQ(draws->lastLow, 3.8);
    EXPECT_DOUBLE_EQ(draws->lastHigh, 7.9);
    EXPECT_DOUBLE_EQ(r.ctx.junkFoundInGB, 5.85);
    EXPECT_EQ(page->junkButton()->text(), QStringLiteral("Clean 5.85 GB"));

    // Captured because the rig's total need not start at zero; only the increase from the clean is
    // checked.
    const double cleanedBefore = r.stats.cleanedJunkTotal();
    press(page->junkButton());
    EXPECT_EQ(page->junkControlShown().text, QStringLiteral("Sweeping Cache Files..."));
    r.clock.advance(1999);
    page->refresh();
    EXPECT_TRUE(r.ctx.isCleaningJunk);
    r.clock.advance(1);
    page->refresh();
    // Finishing the clean adds the found figure, 5.85 GB, to the cumulative cleaned total.
    EXPECT_DOUBLE_EQ(r.stats.cleanedJunkTotal(), cleanedBefore + 5.85);
    EXPECT_FALSE(r.ctx.isCleaningJunk);
    EXPECT_TRUE(page->junkSuccessShown());
    EXPECT_EQ(page->junkControlShown(), Control{});  // no control beside the success box
    EXPECT_TRUE(page->junkButton()->isHidden());

    // The success box lasts exactly 5000 ms. When it clears, the found figure resets to 0 and the
    // scan button returns.
    r.clock.advance(4999);
    page->refresh();
    EXPECT_TRUE(page->junkSuccessShown());
    r.clock.advance(1);
    page->refresh();
    EXPECT_FALSE(page->junkSuccessShown());
    EXPECT_DOUBLE_EQ(r.ctx.junkFoundInGB, 0.0);
    EXPECT_EQ(page->junkButton()->text(), QStringLiteral("Scan Junk"));
    // The random source is shared across tests, so the scripted one is removed here.
    RandomSource::setShared(nullptr);
}

// The page is destroyed mid-task each time. The timers keep advancing state held in `ctx`, and a
// freshly built page has to pick up wherever that state has reached.
TEST(DiskPage, WorkGoesOnWhileThePageIsAwayAndTheNextPageShowsWhereItIs) {
    DiskRig r;
    auto page = r.page();
    press(page->junkButton());
    page.reset();  // the user switches pages during the scan
    r.clock.advance(1500);
    // This test uses the default random source, so the exact figure is unknown. It must be at
    // least the 3.8 GB lower bound, and 3.79 leaves room for rounding.
    ASSERT_GT(r.ctx.junkFoundInGB, 3.79);
    page = r.page();
    // The expected text is formatted the same way the page does it, from whatever figure was
    // drawn.
    EXPECT_EQ(page->junkButton()->text(), kit::format("Clean %.2f GB", r.ctx.junkFoundInGB));
    press(page->junkButton());
    page.reset();
    r.clock.advance(2000);
    page = r.page();
    EXPECT_TRUE(page->junkSuccessShown());
    page.reset();
    r.clock.advance(5000);
    page = r.page();
    EXPECT_FALSE(page->junkSuccessShown());
    EXPECT_EQ(page->junkButton()->text(), QStringLiteral("Scan Junk"));
}

// The context is destroyed while a junk scan, a model-hub scan and a junk clean are all pending.
// Advancing 10000 ms must then fire nothing that reaches the freed context, yet the credit to the
// stats provider still lands.
TEST(DiskPage, NothingRunsOnceTheDashboardIsGone) {
    test::ManualDelays clock;
    test::StatsRig rig;
    auto ctx = std::make_unique<DashboardContext>();
    ctx->statsProvider = rig.stats.get();
    DiskActions::startJunkScan(*ctx);
    DiskActions::startModelHubScan(*ctx);
    // Set before the clean starts because the clean credits this figure, 4.0 GB, to the telemetry.
    ctx->junkFoundInGB = 4.0;
    DiskActions::startJunkClean(*ctx);
    ctx.reset();  // the window closed
    clock.advance(10000);
    EXPECT_DOUBLE_EQ(rig.stats->cleanedJunkTotal(), 4.0);  // the telemetry's own work finished
}

// Builds a cache holding a 1 GiB blob, a symlink to a file outside the cache and a symlink to a
// folder outside it. The purge must delete the links themselves and leave their targets alone.
TEST(DiskPage, ModelHubPurgeEmptiesTheCacheInTheHomeAndLeavesLinkTargets) {
    DiskRig r;
    test::FixtureTree outside(QStringLiteral("kept"));
    outside.file(QStringLiteral("model.safetensors"), 32);
    QDir().mkpath(hub() + "/models--x/blobs");
    QFile blob(hub() + "/models--x/blobs/b");
    ASSERT_TRUE(blob.open(QIODevice::WriteOnly));
    // A file of 1 << 30 bytes measures as 1.0 GB within 0.001, so the size reading counts 2^30
    // bytes per GB.
    ASSERT_TRUE(blob.resize(1LL << 30));
    blob.close();
    ASSERT_TRUE(QFile::link(outside.path("model.safetensors"), hub() + "/models--x/link"));
    ASSERT_TRUE(QFile::link(outside.root(), hub() + "/dir-link"));
    // Replaces the rig's 34.2 GB placeholder with a real measurement of the folder built above.
    r.stats.updateHuggingFaceCacheSize();
    ASSERT_NEAR(r.stats.huggingFaceCacheSizeInGB(), 1.0, 0.001);

    auto page = r.page();
    ASSERT_TRUE(page->hasModelHubCard());
    EXPECT_EQ(page->modelHubButton()->text(), QStringLiteral("Purge 1.00 GB of Models"));
    press(page->modelHubButton());
    EXPECT_EQ(page->modelHubControlShown().text, QStringLiteral("Erasing Heavy Model Weights..."));
    // The purge deletes nothing until 2500 ms have passed.
    r.clock.advance(2499);
    page->refresh();
    EXPECT_TRUE(QFile::exists(hub() + "/models--x/blobs/b"));
    r.clock.advance(1);
    page->refresh();
    EXPECT_FALSE(QFile::exists(hub() + "/models--x"));
    EXPECT_FALSE(QFileInfo(hub() + "/dir-link").isSymLink());
    // Only the contents go: the cache folder itself stays as a directory, the outside file is
    // still the tree's single child, and it keeps its 32 bytes.
    EXPECT_TRUE(QFileInfo(hub()).isDir());
    EXPECT_EQ(outside.childCount(QString()), 1);
    EXPECT_EQ(QFileInfo(outside.path("model.safetensors")).size(), 32);
    // The purged size, about 1 GB, is credited to the same cleaned total the junk sweep adds to.
    EXPECT_NEAR(r.stats.cleanedJunkTotal(), 1.0, 0.001);
    EXPECT_TRUE(page->modelHubSuccessShown());
    EXPECT_TRUE(page->modelHubButton()->isHidden());

    r.clock.advance(5000);
    page->refresh();
    EXPECT_FALSE(page->modelHubSuccessShown());
    // The empty folder measures as the placeholder, so the purge button returns.
    EXPECT_EQ(page->modelHubButton()->text(), QStringLiteral("Purge 34.20 GB of Models"));
}

// With the cache folder itself a symlink to a tree elsewhere, the purge refuses to act. The flags
// clear, no success is shown, no space is credited, and both the link and its target remain.
TEST(DiskPage, ARefusedModelHubPurgeClaimsNoSuccess) {
    DiskRig r;
    test::FixtureTree elsewhere(QStringLiteral("hub-target"));
    elsewhere.file(QStringLiteral("blob"), 5);
    removeTreeNoFollow(hub());
    // The removal above may have taken the parent folder too, and creating the link needs the
    // parent to exist.
    QDir().mkpath(QFileInfo(hub()).absolutePath());
    ASSERT_TRUE(QFile::link(elsewhere.root(), hub()));
    auto page = r.page();
    press(page->modelHubButton());
    // Output printed while the refused purge runs is captured and thrown away; the test does not
    // check it.
    testing::internal::CaptureStdout();
    r.clock.advance(2500);
    testing::internal::GetCapturedStdout();
    page->refresh();
    EXPECT_FALSE(r.ctx.isPurgingHF);
    EXPECT_FALSE(r.ctx.showHFSuccess);
    EXPECT_FALSE(page->modelHubSuccessShown());
    EXPECT_EQ(page->modelHubButton()->text(),
              kit::format("Purge %.2f GB of Models", r.stats.huggingFaceCacheSizeInGB()));
    EXPECT_TRUE(QFileInfo(hub()).isSymLink());
    EXPECT_EQ(elsewhere.childCount(QString()), 1);
    EXPECT_DOUBLE_EQ(r.stats.cleanedJunkTotal(), 0.0);
}

// With a zero size the card offers a scan. The scan measures the folder after exactly 1200 ms.
TEST(DiskPage, ModelHubScanMeasuresAfterOnePointTwoSeconds) {
    DiskRig r;
    r.stats.setHuggingFaceCacheSizeInGB(0);
    auto page = r.page();
    EXPECT_EQ(page->modelHubButton()->text(), QStringLiteral("Scan HF Cache"));
    press(page->modelHubButton());
    EXPECT_EQ(page->modelHubControlShown().text, QStringLiteral("Analyzing Model Hub..."));
    r.clock.advance(1199);
    page->refresh();
    EXPECT_DOUBLE_EQ(r.stats.huggingFaceCacheSizeInGB(), 0.0);
    r.clock.advance(1);
    page->refresh();
    // The 34.2 GB figure after the scan comes from the existing comment's placeholder, not from
    // the rig's setter, which was overwritten with 0 above.
    EXPECT_DOUBLE_EQ(r.stats.huggingFaceCacheSizeInGB(), 34.2);  // no cache folder: the placeholder
    EXPECT_EQ(page->modelHubButton()->text(), QStringLiteral("Purge 34.20 GB of Models"));
}

// One page is kept across all personas. A settings write plus `refresh` must swap the sweeper card
// and the model-hub card in place, while the storage and junk cards stay as they were.
TEST(DiskPage, EachPersonaSeesItsOwnSweepers) {
    const struct {
        const char* persona;
        bool modelHub;
        const char* title;
        QStringList rows;
    } cases[] = {
        {"AI Engineer", true, "Ollama Model Cache Sweeper", {}},
        {"Software Developer", false, "Developer Workspaces Cache Sweeper",
         {"Xcode DerivedData", "Swift PM Cache", "npm Global Cache", "Cargo (Rust) Cache", "Go Build Cache"}},
        {"Content Creator", false, "Creative Render Cache Sweeper",
         {"Final Cut Pro Cache", "DaVinci Resolve Render Cache", "Adobe Premiere/AE Media Cache"}},
        {"Gamer", false, "Gamer Cache Cleaner", {"Steam Game Caches", "Metal Shader Compiled Caches"}},
    };
    DiskRig r;
    auto page = r.page();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.persona);
        // The persona changes while the page is shown.
        Settings::shared().setValue(SettingKeys::WorkspacePersona, QString::fromLatin1(c.persona));
        page->refresh();
        EXPECT_EQ(page->hasModelHubCard(), c.modelHub);
        ASSERT_NE(page->sweeperCard(), nullptr);
        EXPECT_EQ(page->sweeperCard()->title().toStdString(), c.title);
        QStringList rows;
        // The AI Engineer sweeper has no rows, so its expected list is empty.
        for (CacheRow* row : page->sweeperCard()->rows()) rows << row->title();
        EXPECT_EQ(rows, c.rows);
        // The rest of the page stays.
        EXPECT_EQ(page->usedPercentText(), QStringLiteral("26% Used"));
        EXPECT_EQ(page->junkButton()->text(), QStringLiteral("Scan Junk"));
    }
}

// A zero total must give 0% and an empty bar rather than a division by zero. `show()` is called so
// that visibility-dependent children exist for the text search.
TEST(DiskPage, FixedTextsAndAZeroTotal) {
    DiskRig r;
    r.stats.setDiskTotal(0);
    r.stats.setDiskUsed(0);
    auto page = r.page();
    page->show();
    QStringList texts;
    for (kit::Text* t : page->findChildren<kit::Text*>()) texts << t->text();
    for (const char* fixed : {"Storage Management & Junk Cleaner", "System Junk & Cache Sweep",
                              "Scans cache folders, temporary logs, Xcode derived data, and redundant download files.",
                              "Hugging Face Model Cache Sweeper", "AI Local Hub", "Macintosh HD", "SSD",
                              "SSD Wear Level (TBW)", "Est. Life: 99%",
                              "Minimal swap wear detected. System health is optimal.", "SMART Status: Healthy",
                              "Successfully purged system junk and cache files! Reclaimed extra space.",
                              "Hugging Face model cache cleared successfully! Unified memory and storage fully optimized."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(fixed))) << fixed << " in " << texts.join(" | ").toStdString();
    // The hub description is Markdown, so it is compared through its plain text rather than found
    // among the plain `kit::Text` items.
    auto* hubText = page->findChild<kit::MarkdownText*>();
    ASSERT_NE(hubText, nullptr);
    EXPECT_EQ(hubText->plainText(), QStringLiteral("Scans and purges cached model weights located in "
                                                   "~/.cache/huggingface/hub to recover massive disk space."));
    EXPECT_EQ(page->usedPercentText(), QStringLiteral("0% Used"));
    EXPECT_EQ(page->capacityText(), QStringLiteral("0.0 GB / 0.0 GB"));
    EXPECT_DOUBLE_EQ(page->barFillWidth(), 0.0);
    auto* tips = page->findChild<ActionTipsView*>();
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->title(), QStringLiteral("Active Disk Optimization Tips"));
    EXPECT_EQ(tips->tips(),
              QStringList({"🧹 Sweep Junk & Caches: Scan and sweep caches, log files, and Xcode DerivedData directories "
                           "to recover SSD space.",
                           "🧠 AI Hugging Face Sweeper: Scan and purge unused heavy AI model weights stored in your local "
                           "directory (~/.cache/huggingface/hub) to free tens of gigabytes of disk space."}));

    // The first sample arrives: the card follows it.
    r.stats.setDiskTotal(460.4);
    r.stats.setDiskUsed(123.9);
    page->refresh();
    EXPECT_EQ(page->usedPercentText(), QStringLiteral("26% Used"));
    EXPECT_EQ(page->capacityText(), QStringLiteral("123.9 GB / 460.4 GB"));
    EXPECT_EQ(page->writtenText(), QStringLiteral("49.6 TB Written"));
    // Pending events run before the bar width is read; the test expects the width only after they
    // do.
    QCoreApplication::processEvents();
    EXPECT_GT(page->barFillWidth(), 0.0);
}

TEST(DiskPage, TheModelHubCardFollowsTheAccent) {
    DiskRig r;
    r.stats.setHuggingFaceCacheSizeInGB(0);
    auto page = r.page();
    // Picks the first visible "AI Local Hub" pill. Hidden copies are skipped, and an invalid
    // colour means none was found.
    const auto badgeColor = [&] {
        for (kit::Pill* p : page->findChildren<kit::Pill*>())
            if (p->label()->text() == QStringLiteral("AI Local Hub") && p->isVisibleTo(page.get())) return p->label()->color();
        return QColor();
    };
    EXPECT_EQ(badgeColor(), AppTheme(AppTheme::Standard).accentColor());
    EXPECT_EQ(page->modelHubButton()->tint(), AppTheme(AppTheme::Standard).accentColor());
    // The theme manager is shared. The change reaches the page through events, hence
    // `processEvents`, and the theme is set back to Standard at the end so later tests start from
    // it.
    ThemeManager::shared().setCurrentTheme(AppTheme::Nordic);
    QCoreApplication::processEvents();
    EXPECT_EQ(badgeColor(), QColor::fromRgbF(0.53f, 0.75f, 0.82f));
    EXPECT_EQ(page->modelHubButton()->tint(), QColor::fromRgbF(0.53f, 0.75f, 0.82f));
    // Only the model-hub card follows the accent; the junk button stays `kit::blue()` under every
    // theme.
    EXPECT_EQ(page->junkButton()->tint(), kit::blue());  // the junk card keeps its system colours
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}

namespace {

// The secondary alpha differs between the schemes (140 dark, 128 light), so each scheme needs its
// own pair of colours.
const QColor kDarkPrimary(255, 255, 255, 217), kDarkSecondary(255, 255, 255, 140);
const QColor kLightPrimary(0, 0, 0, 217), kLightSecondary(0, 0, 0, 128);

// The colour of the visible text (plain or Markdown) that reads `text` under root.
QColor colourOf(QWidget* root, const QString& text) {
    // Plain texts are searched before Markdown ones, and the first visible match wins. An invalid
    // colour signals that nothing matched, which any expected colour comparison then fails on.
    for (kit::Text* t : root->findChildren<kit::Text*>())
        if (t->text() == text && t->isVisibleTo(root)) return t->color();
    for (kit::MarkdownText* t : root->findChildren<kit::MarkdownText*>())
        if (t->plainText() == text && t->isVisibleTo(root)) return t->color();
    return QColor();
}

}  // namespace

// Under "Light" the headline and secondary texts of the page and of every
// persona's sweepers take the light scheme's colours, as the Memory page's
// do, through refreshes and persona changes; the titles drawn in white on the
// dark page turn black, where white would not read.
TEST(DiskPage, HeadlineAndSecondaryTextsFollowTheLightTheme) {
    // Each persona is checked for colours after several updates arrive under Light, then the
    // Standard colours are checked on the way back.
    DiskRig r;
    auto page = r.page();
    // Lets `show()` lay out the page and make children visible without putting a window on screen.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    QCoreApplication::processEvents();
    const QString ollamaText =
        QStringLiteral("Purge cached models weights from ~/.ollama/models to free up unified memory and storage.");
    EXPECT_EQ(colourOf(page.get(), QStringLiteral("Macintosh HD")), kDarkPrimary);
    EXPECT_EQ(colourOf(page.get(), ollamaText), kDarkSecondary);

    ThemeManager::shared().setCurrentTheme(AppTheme::Light);
    const struct {
        const char* persona;
        QStringList secondary;  // texts of the persona's sweeper in the secondary colour
    } personas[] = {
        {"AI Engineer",
         {QStringLiteral("Scans and purges cached model weights located in ~/.cache/huggingface/hub to recover massive "
                         "disk space."),
          ollamaText}},
        {"Software Developer", {}},
        {"Content Creator", {}},
        {"Gamer", {}},
    };
    for (const auto& p : personas) {
        SCOPED_TRACE(p.persona);
        Settings::shared().setValue(SettingKeys::WorkspacePersona, QString::fromLatin1(p.persona));
        // A few refresh cycles: new disk figures, a new measurement of the caches.
        for (int i = 0; i < 3; ++i) {
            r.stats.setDiskUsed(120.0 + i);
            r.cache.scanCaches();
            QCoreApplication::processEvents();
        }
        // This confirms the page actually took the last update, so the colour checks below run on
        // refreshed widgets.
        EXPECT_EQ(page->capacityText(), QStringLiteral("122.0 GB / 460.4 GB"));
        for (const QString& text : {QStringLiteral("Macintosh HD"), QStringLiteral("SSD Wear Level (TBW)")})
            EXPECT_EQ(colourOf(page.get(), text), kLightPrimary) << text.toStdString();
        for (const QString& text :
             {QStringLiteral("Scans cache folders, temporary logs, Xcode derived data, and redundant download files."),
              QStringLiteral("SSD"), page->usedPercentText(), page->capacityText(),
              QStringLiteral("Minimal swap wear detected. System health is optimal.")})
            EXPECT_EQ(colourOf(page.get(), text), kLightSecondary) << text.toStdString();
        for (const QString& text : p.secondary) EXPECT_EQ(colourOf(page.get(), text), kLightSecondary) << text.toStdString();
        for (CacheRow* row : page->sweeperCard()->rows()) {
            SCOPED_TRACE(row->title().toStdString());
            // Searching from the row restricts the match to that row's own size and title texts.
            EXPECT_EQ(colourOf(row, row->sizeText()), kLightSecondary);
            // Drawn white on the dark page; white would not read on the light one.
            EXPECT_EQ(colourOf(row, row->title()), QColor(0, 0, 0));
        }
        for (const QString& text : {QStringLiteral("Storage Management & Junk Cleaner"),
                                    QStringLiteral("System Junk & Cache Sweep"), page->sweeperCard()->title()})
            EXPECT_EQ(colourOf(page.get(), text), QColor(0, 0, 0)) << text.toStdString();
    }

    // The Ollama card's "Cleared" label, once the figure is gone.
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("AI Engineer"));
    QCoreApplication::processEvents();
    // Purging the "ollama" cache empties its figure, which turns the card's size into the
    // "Cleared" label.
    r.cache.purgeCache(QStringLiteral("ollama"));
    QCoreApplication::processEvents();
    EXPECT_EQ(colourOf(page.get(), QStringLiteral("Cleared")), kLightSecondary);

    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
    // Waits up to 2000 ms until a visible "Cleared" exists again after the theme switch, before
    // its colour is compared.
    ASSERT_TRUE(test::waitUntil([&] { return colourOf(page.get(), QStringLiteral("Cleared")).isValid(); }, 2000));
    EXPECT_EQ(colourOf(page.get(), QStringLiteral("Cleared")), kDarkSecondary);
    EXPECT_EQ(colourOf(page.get(), QStringLiteral("Macintosh HD")), kDarkPrimary);
    // Back on Standard, the section title returns to `kit::white()`, the colour the Light checks
    // replaced with black.
    EXPECT_EQ(colourOf(page.get(), QStringLiteral("System Junk & Cache Sweep")), kit::white());
}
