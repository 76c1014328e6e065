// The cache sweepers: rows, their 1-second busy mark, the Ollama and gamer
// figures, and the purge-all sequences. Deletions happen only in fixture
// homes below the test's temporary HOME; elsewhere demo mode keeps every
// purge to zeroing a figure.
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"
#include "support/fake_command_runner.h"
#include "support/fixture_home.h"
#include "support/manual_delays.h"
#include "support/test_env.h"
#include "ui/dashboard/CacheSweepers.h"
#include "ui/kit/kit.h"

using namespace vigil;

namespace {

QStringList rowTitles(const CacheSweeperCard& card) {
    QStringList out;
    for (CacheRow* r : card.rows()) out << r->title();
    return out;
}

// The ASSERTs end only this helper, not the calling test. The test still records a failure when
// the button is missing, hidden or disabled, and no click is sent.
void click(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    ASSERT_FALSE(b->isHidden());
    ASSERT_TRUE(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
}

// Records which size figure reached 0, in order.
struct ZeroOrder {
    // Each name is added once, at the first signal that finds its figure at 0. Later zero signals
    // for the same cache are ignored, so the list gives the order in which the caches first
    // reached 0.
    QStringList order;
    explicit ZeroOrder(BuildCacheService& s) {
        // The getter is a member-function pointer, read through s.*getter. Name and getter are
        // copied into the slot because watch's frame ends. The connection uses the service as its
        // context, so it lasts as long as the service does.
        const auto watch = [&](auto signal, QString name, auto getter) {
            QObject::connect(&s, signal, &s, [this, &s, name, getter] {
                if ((s.*getter)() == 0 && !order.contains(name)) order << name;
            });
        };
        watch(&BuildCacheService::derivedDataSizeChanged, "derivedData", &BuildCacheService::derivedDataSize);
        watch(&BuildCacheService::spmCacheSizeChanged, "spm", &BuildCacheService::spmCacheSize);
        watch(&BuildCacheService::npmCacheSizeChanged, "npm", &BuildCacheService::npmCacheSize);
        watch(&BuildCacheService::cargoCacheSizeChanged, "cargo", &BuildCacheService::cargoCacheSize);
        watch(&BuildCacheService::goCacheSizeChanged, "go", &BuildCacheService::goCacheSize);
        watch(&BuildCacheService::finalCutCacheSizeChanged, "finalCut", &BuildCacheService::finalCutCacheSize);
        watch(&BuildCacheService::davinciCacheSizeChanged, "davinci", &BuildCacheService::davinciCacheSize);
        watch(&BuildCacheService::adobeCacheSizeChanged, "adobe", &BuildCacheService::adobeCacheSize);
    }
};

}  // namespace

// Sizes of 0 or below, including -5, show the "Clean" label and no Purge button. Size 1 uses the
// singular "byte". Large sizes use decimal units: 12450000000 / 1e9 gives "12.45 GB".
TEST(CacheRow, SizeTextAndControlFollowTheSize) {
    const struct {
        qint64 size;
        const char* text;
        bool button;
    } cases[] = {{0, "0 bytes", false}, {-5, "-5 bytes", false}, {1, "1 byte", true},
                 {12450000000, "12.45 GB", true}, {6120000000, "6.12 GB", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        CacheRow row(QStringLiteral("npm Global Cache"), c.size, [] {});
        EXPECT_EQ(row.title(), QStringLiteral("npm Global Cache"));
        EXPECT_EQ(row.sizeText().toStdString(), c.text);
        // The purge button and the clean label are complementary: exactly one of them shows.
        EXPECT_EQ(!row.purgeButton()->isHidden(), c.button);
        EXPECT_EQ(!row.cleanLabel()->isHidden(), !c.button);
        EXPECT_EQ(row.cleanLabel()->label()->text(), QStringLiteral("Clean"));
        EXPECT_EQ(row.purgeButton()->text(), QStringLiteral("Purge"));
    }
}

TEST(CacheRow, BusyForOneSecondWhateverThePurgeTakes) {
    // The row's one-second timer fires only when clock.advance is called, so the busy span can be
    // stepped to the millisecond.
    test::ManualDelays clock;
    int purges = 0;
    // The callback only counts. The busy mark ends on the row's own timer, not on any report from
    // the purge.
    CacheRow row(QStringLiteral("Go Build Cache"), 3420000000, [&] { ++purges; });  // the purge never reports back
    click(row.purgeButton());
    EXPECT_EQ(purges, 1);
    EXPECT_TRUE(row.isPurging());
    EXPECT_TRUE(row.purgeButton()->isHidden());
    EXPECT_FALSE(row.busyIndicator()->isHidden());
    // A press while busy is ignored: the purge count stays at 1.
    row.press();  // no second purge while busy
    EXPECT_EQ(purges, 1);
    // At 999 ms the row is still busy. The 1000th millisecond ends the busy state, so the bound is
    // exactly one second.
    clock.advance(999);
    EXPECT_TRUE(row.isPurging());
    clock.advance(1);
    EXPECT_FALSE(row.isPurging());
    EXPECT_FALSE(row.purgeButton()->isHidden());
    EXPECT_TRUE(row.busyIndicator()->isHidden());
    click(row.purgeButton());  // after the second, a press purges again
    EXPECT_EQ(purges, 2);

    // The size drops to 0 during the second: the "Clean" label shows, no busy mark.
    row.setSize(0);
    EXPECT_TRUE(row.busyIndicator()->isHidden());
    EXPECT_FALSE(row.cleanLabel()->isHidden());
    clock.advance(1000);
    EXPECT_FALSE(row.isPurging());
}

TEST(CacheRow, TheResetDoesNothingOnceTheRowIsGone) {
    test::ManualDelays clock;
    // press schedules the one-second reset. Destroying the row leaves that call pending in the
    // clock, and advancing the clock drops it instead of running it.
    auto row = std::make_unique<CacheRow>(QStringLiteral("Swift PM Cache"), 10, [] {});
    row->press();
    row.reset();
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(1000);  // dropped, not run on a deleted row
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(CacheSweepers, GamerAndOllamaFigures) {
    const double nan = std::nan("");
    // Any positive input, even 0.001, yields the fixed Steam figure. Zero and NaN yield 0. The
    // Metal figure follows the same rule with 6120000000.
    EXPECT_EQ(CacheSweeperCard::steamCacheSize(18.2), 12450000000);
    EXPECT_EQ(CacheSweeperCard::steamCacheSize(0.001), 12450000000);
    EXPECT_EQ(CacheSweeperCard::steamCacheSize(0), 0);
    EXPECT_EQ(CacheSweeperCard::steamCacheSize(nan), 0);
    EXPECT_EQ(CacheSweeperCard::metalShaderCacheSize(12.4), 6120000000);
    EXPECT_EQ(CacheSweeperCard::metalShaderCacheSize(0), 0);
    EXPECT_EQ(CacheSweeperCard::metalShaderCacheSize(nan), 0);
    // Two decimals are kept, so 0.004 becomes "Purge 0.00 GB", which is still a text. Only 0 and
    // NaN give an empty text.
    EXPECT_EQ(CacheSweeperCard::ollamaPurgeText(18.2), QStringLiteral("Purge 18.20 GB"));
    EXPECT_EQ(CacheSweeperCard::ollamaPurgeText(0.004), QStringLiteral("Purge 0.00 GB"));
    EXPECT_EQ(CacheSweeperCard::ollamaPurgeText(0), QString());
    EXPECT_EQ(CacheSweeperCard::ollamaPurgeText(nan), QString());
}

TEST(CacheSweepers, OllamaCardClearsAndTheGamerRowsFollow) {
    // Demo mode on the shared service limits every purge below to zeroing a figure.
    LocalAIService::shared().setDemoMode(true);
    BuildCacheService cache;
    // Both cards share one cache service, so clearing through the Ollama card changes the gamer
    // card's rows.
    CacheSweeperCard ollama(WorkspacePersona::aiEngineer, &cache);
    CacheSweeperCard gamer(WorkspacePersona::gamer, &cache);
    EXPECT_EQ(ollama.title(), QStringLiteral("Ollama Model Cache Sweeper"));
    EXPECT_EQ(ollama.ollamaButton()->text(), QStringLiteral("Purge 18.20 GB"));
    EXPECT_EQ(ollama.ollamaButton()->symbolName(), QStringLiteral("trash.fill"));
    EXPECT_TRUE(ollama.clearedLabel()->isHidden());
    auto* description = ollama.findChild<kit::MarkdownText*>();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->plainText(),
              QStringLiteral("Purge cached models weights from ~/.ollama/models to free up unified memory and storage."));
    ASSERT_EQ(rowTitles(gamer), QStringList({"Steam Game Caches", "Metal Shader Compiled Caches"}));
    EXPECT_EQ(gamer.rows()[0]->sizeText(), QStringLiteral("12.45 GB"));
    EXPECT_EQ(gamer.rows()[1]->sizeText(), QStringLiteral("6.12 GB"));
    // The gamer card has no purge-all button at all; the pointer is null, not just hidden.
    EXPECT_EQ(gamer.purgeAllButton(), nullptr);

    // Zeroing the Ollama figure drives the Steam row to "0 bytes", matching steamCacheSize(0) ==
    // 0.
    click(ollama.ollamaButton());
    EXPECT_DOUBLE_EQ(cache.ollamaCacheSizeGB(), 0.0);
    EXPECT_TRUE(ollama.ollamaButton()->isHidden());
    EXPECT_FALSE(ollama.clearedLabel()->isHidden());
    EXPECT_EQ(ollama.clearedLabel()->label()->text(), QStringLiteral("Cleared"));
    EXPECT_EQ(gamer.rows()[0]->sizeText(), QStringLiteral("0 bytes"));
    EXPECT_FALSE(gamer.rows()[0]->cleanLabel()->isHidden());

    // The Metal row zeroes the cache service's figure at once.
    test::ManualDelays clock;
    click(gamer.rows()[1]->purgeButton());
    // Purging the Metal row zeroes huggingfaceCacheSizeGB on the cache service.
    EXPECT_DOUBLE_EQ(cache.huggingfaceCacheSizeGB(), 0.0);
    EXPECT_EQ(gamer.rows()[1]->sizeText(), QStringLiteral("0 bytes"));
    EXPECT_FALSE(gamer.rows()[1]->cleanLabel()->isHidden());
}

TEST(CacheSweepers, DeveloperAndCreativeCardsListTheirCaches) {
    LocalAIService::shared().setDemoMode(true);
    BuildCacheService cache;
    // Called with no callback in demo mode, the scan loads the sample sizes checked below.
    cache.scanCaches();  // the sample figures
    CacheSweeperCard dev(WorkspacePersona::developer, &cache);
    EXPECT_EQ(dev.title(), QStringLiteral("Developer Workspaces Cache Sweeper"));
    EXPECT_EQ(dev.purgeAllButton()->text(), QStringLiteral("Purge All Developer Caches"));
    EXPECT_EQ(rowTitles(dev), QStringList({"Xcode DerivedData", "Swift PM Cache", "npm Global Cache",
                                           "Cargo (Rust) Cache", "Go Build Cache"}));
    QStringList sizes;
    for (CacheRow* r : dev.rows()) sizes << r->sizeText();
    // Each size is shown in decimal GB, for example an SPM size of 8210000000 shows as "8.21 GB".
    EXPECT_EQ(sizes, QStringList({"42.45 GB", "8.21 GB", "4.12 GB", "9.56 GB", "3.42 GB"}));

    CacheSweeperCard creative(WorkspacePersona::creator, &cache);
    EXPECT_EQ(creative.title(), QStringLiteral("Creative Render Cache Sweeper"));
    EXPECT_EQ(creative.purgeAllButton()->text(), QStringLiteral("Purge All Render Caches"));
    EXPECT_EQ(rowTitles(creative),
              QStringList({"Final Cut Pro Cache", "DaVinci Resolve Render Cache", "Adobe Premiere/AE Media Cache"}));

    // One row's purge (demo mode: only its figure goes to 0).
    test::ManualDelays clock;
    // Row 2 is the npm row. Only npmCacheSize drops to 0, and SPM keeps its 8210000000.
    click(dev.rows()[2]->purgeButton());
    EXPECT_EQ(cache.npmCacheSize(), 0);
    EXPECT_EQ(cache.spmCacheSize(), 8210000000);
    EXPECT_FALSE(dev.rows()[2]->cleanLabel()->isHidden());

    // The recorder is attached after the npm purge, so that zeroing is not recorded. Purge-all on
    // the creative card then zeroes its three figures in row order.
    ZeroOrder zeroed(cache);
    click(creative.purgeAllButton());
    EXPECT_EQ(zeroed.order, QStringList({"finalCut", "davinci", "adobe"}));
}

TEST(CacheSweepers, PurgeAllDeletesEachCacheInOrderInsideTheHomeOnly) {
    // The local AI service runs its own cycle while this test waits; a fake
    // command runner keeps that cycle from launching any tool.
    const auto quietTools = test::FakeCommandRunner::install();
    // With demo mode off, purges really delete files inside the fixture home. The shared switch is
    // restored at the end, because later tests read it.
    LocalAIService::shared().setDemoMode(false);
    test::FixtureTree home(QStringLiteral("dev-home"));
    // One file outside the home is linked into .npm. The purge must remove the link without
    // emptying its target.
    test::FixtureTree outside(QStringLiteral("precious"));
    outside.file(QStringLiteral("keep.txt"), 9);
    // Every cache folder gets bytes, so each figure is above 0 after the scan and each purge
    // produces a zero signal.
    home.file(QStringLiteral("Library/Developer/Xcode/DerivedData/App-abc/Build/x.o"), 4000);
    home.file(QStringLiteral(".cache/org.swift.swiftpm/repositories/r"), 3000);
    home.file(QStringLiteral(".npm/_cacache/index"), 2000);
    home.link(QStringLiteral(".npm/linked"), outside.root());
    home.file(QStringLiteral(".cargo/registry/cache/c.crate"), 1500);
    home.file(QStringLiteral(".cargo/git/db/d"), 100);
    home.file(QStringLiteral(".cache/go-build/aa/bb"), 1200);
    BuildCacheService cache;
    cache.setHomeFolder(home.root());
    bool scanned = false;
    // The scan reports through the callback. waitUntil spins the event loop until it runs, and the
    // check on goCacheSize shows the fixture was read.
    cache.scanCaches([&] { scanned = true; });
    ASSERT_TRUE(test::waitUntil([&] { return scanned; }));
    ASSERT_GT(cache.goCacheSize(), 0);

    CacheSweeperCard dev(WorkspacePersona::developer, &cache);
    ZeroOrder zeroed(cache);
    bool finished = false;
    // purgeInOrder takes the entry list and a completion callback. It is waited on for up to 10
    // seconds, since real deletions take longer than demo zeroing.
    CacheSweeperCard::purgeInOrder(&cache, CacheSweeperCard::developerEntries(), [&] { finished = true; });
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 10000));
    EXPECT_EQ(zeroed.order, QStringList({"derivedData", "spm", "npm", "cargo", "go"}));
    // The DerivedData folder itself is kept and emptied. The npm, Cargo and Go cache folders are
    // removed whole.
    EXPECT_TRUE(home.exists(QStringLiteral("Library/Developer/Xcode/DerivedData")));  // emptied, kept
    EXPECT_EQ(home.childCount(QStringLiteral("Library/Developer/Xcode/DerivedData")), 0);
    EXPECT_FALSE(home.exists(QStringLiteral(".npm")));
    EXPECT_FALSE(home.exists(QStringLiteral(".cargo/registry")));
    EXPECT_FALSE(home.exists(QStringLiteral(".cargo/git")));
    EXPECT_FALSE(home.exists(QStringLiteral(".cache/go-build")));
    // The linked folder still holds keep.txt, its single child.
    EXPECT_EQ(outside.childCount(QString()), 1);  // the linked folder's content is untouched
    // Every developer row has followed its figure to "0 bytes" and shows the clean label.
    for (CacheRow* r : dev.rows()) {
        EXPECT_EQ(r->sizeText(), QStringLiteral("0 bytes")) << r->title().toStdString();
        EXPECT_FALSE(r->cleanLabel()->isHidden());
    }
    LocalAIService::shared().setDemoMode(true);
}
