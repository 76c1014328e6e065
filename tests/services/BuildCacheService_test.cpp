/*
 * Tests the build-cache service against fixture home folders. It covers measuring each cache
 * folder, purging exactly what each purge names, and listing and deleting toolchain versions under
 * three version-manager roots. It also covers the demo mode that substitutes fixed figures. Most
 * operations finish later and report through a Done callback; await() starts one and spins the
 * event loop until it fires, so checks after it see published results. The demo switch lives on
 * the shared local AI service, so each test sets it first. Tests that change the shared clock or
 * the working folder restore them before returning.
 */
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/clock.h"
#include "platform/cache_folders.h"
#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"
#include "support/fake_command_runner.h"
#include "support/fixture_home.h"
#include "support/test_env.h"

using namespace vigil;
using vigil::test::FixtureTree;
using vigil::test::waitUntil;

namespace {

// The order matches the enum's values 0 to 7, since tests index expected arrays with
// static_cast<int>(folder).
const QList<CacheFolder> kAllFolders = {CacheFolder::DerivedData, CacheFolder::SwiftPM, CacheFolder::Npm,
                                        CacheFolder::Cargo,       CacheFolder::Go,      CacheFolder::FinalCut,
                                        CacheFolder::DaVinci,     CacheFolder::Adobe};

// Runs one asynchronous operation and waits for its completion callback.
void await(const std::function<void(BuildCacheService::Done)>& operation) {
    // finished lives on this frame and the callback sets it. A failed ASSERT ends only await, so
    // the calling test carries on.
    bool finished = false;
    operation([&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

// The local AI service runs its own cycle while these tests wait on the event
// loop; a fake command runner keeps that cycle from launching any tool.
void setDemo(bool on) {
    // The static local installs the fake runner on the first call only and keeps it for the rest
    // of the process.
    static const auto quietTools = vigil::test::FakeCommandRunner::install();
    LocalAIService::shared().setDemoMode(on);
}

const char* nameOf(CacheFolder folder) {
    switch (folder) {
    case CacheFolder::DerivedData: return "DerivedData";
    case CacheFolder::SwiftPM: return "SwiftPM";
    case CacheFolder::Npm: return "npm";
    case CacheFolder::Cargo: return "Cargo";
    case CacheFolder::Go: return "Go";
    case CacheFolder::FinalCut: return "FinalCut";
    case CacheFolder::DaVinci: return "DaVinci";
    case CacheFolder::Adobe: return "Adobe";
    }
    return "?";
}

// A home holding every cache with its own distinct size.
qint64 fillEveryCache(const FixtureTree& home, CacheFolder folder) {
    // The size comes from the enum value, so a figure landing in the wrong folder shows up. For
    // example, value 4 gives 1000 + 444 = 1444 bytes. The content subfolder is what the
    // named-purge test checks for.
    const qint64 bytes = 1000 + 111 * static_cast<int>(folder);
    home.file(cacheFolderRow(folder).measured + "/content/blob.bin", bytes);
    return bytes;
}

}  // namespace

// ---- demo data ---------------------------------------------------------------

TEST(BuildCacheDemo, ScansPublishSampleFiguresAndPurgesOnlyZeroThem) {
    // This runs before any setDemo call in this file, so it sees the service's starting state.
    EXPECT_TRUE(LocalAIService::shared().demoMode());  // on at every start
    setDemo(true);
    FixtureTree home("home");
    for (CacheFolder f : kAllFolders) fillEveryCache(home, f);
    BuildCacheService service;
    service.setHomeFolder(home.root());

    // In demo mode the scan publishes the fixed figures below and ignores the files laid out
    // above.
    await([&](auto done) { service.scanCaches(done); });
    const qint64 expected[] = {42'450'000'000, 8'210'000'000,  4'120'000'000,  9'560'000'000,
                               3'420'000'000,  18'450'000'000, 34'820'000'000, 27'110'000'000};
    for (CacheFolder f : kAllFolders) {
        SCOPED_TRACE(nameOf(f));
        EXPECT_EQ(service.cacheSize(f), expected[static_cast<int>(f)]);
        // A demo purge zeroes only this figure, so later folders in the loop still show their
        // samples.
        await([&](auto done) { service.purge(f, done); });
        EXPECT_EQ(service.cacheSize(f), 0);
        EXPECT_TRUE(home.exists(cacheFolderRow(f).measured + "/content/blob.bin"));  // nothing deleted
    }
    // The first folder's figure stays 0 after its purge; only the next scan restores the samples.
    EXPECT_EQ(service.derivedDataSize(), 0);
    await([&](auto done) { service.scanCaches(done); });
    for (CacheFolder f : kAllFolders) EXPECT_EQ(service.cacheSize(f), expected[static_cast<int>(f)]);
}

TEST(BuildCacheDemo, SampleToolchainsAreSeededOnlyIntoAnEmptyList) {
    // A manual clock fixes "now", so sample dates, set whole days before it, compare exactly.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    Clock::setShared(std::make_unique<ManualClock>(now));
    setDemo(true);
    BuildCacheService service;
    QSignalSpy changed(&service, &BuildCacheService::foundSDKVersionsChanged);

    await([&](auto done) { service.scanSDKVersions(done); });
    const auto& list = service.foundSDKVersions();
    // The four samples come in this fixed order, not sorted by date, with paths written relative
    // to ~.
    ASSERT_EQ(list.size(), 4);
    struct Expected {
        const char* id;
        const char* path;
        qint64 bytes;
        qint64 daysBack;
    } expected[] = {
        {"nvm-node-v18.16.0", "~/.nvm/versions/node/v18.16.0", 188'743'680, 45},
        {"nvm-node-v20.9.0", "~/.nvm/versions/node/v20.9.0", 199'229'440, 2},
        {"mise-python-3.11.4", "~/.local/share/mise/installs/python/3.11.4", 314'572'800, 90},
        {"asdf-golang-1.20.5", "~/.asdf/installs/golang/1.20.5", 419'430'400, 120},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(list[i].id(), expected[i].id);
        EXPECT_EQ(list[i].path, expected[i].path);
        EXPECT_EQ(list[i].sizeBytes, expected[i].bytes);
        EXPECT_EQ(list[i].lastAccessDate, now.addSecs(-expected[i].daysBack * 86'400));
    }
    // 188'743'680 / 1'048'576 is exactly 180, so sizeInMB divides by binary megabytes.
    EXPECT_DOUBLE_EQ(list[0].sizeInMB(), 180.0);
    EXPECT_EQ(service.property("foundSDKVersions").value<QList<SDKVersionInfo>>(), list);  // readable by views

    // Deleting one keeps three, and later scans keep them.
    await([&](auto done) { service.purgeSDKVersion("~/.nvm/versions/node/v20.9.0", done); });
    // A demo purge removes the entry with that path. A scan over a non-empty list then keeps it as
    // is instead of seeding again.
    EXPECT_EQ(service.foundSDKVersions().size(), 3);
    await([&](auto done) { service.scanSDKVersions(done); });
    EXPECT_EQ(service.foundSDKVersions().size(), 3);

    // Once all are gone the next scan seeds all four again, dated afresh.
    for (const char* path : {"~/.nvm/versions/node/v18.16.0", "~/.local/share/mise/installs/python/3.11.4",
                             "~/.asdf/installs/golang/1.20.5"})
        await([&](auto done) { service.purgeSDKVersion(path, done); });
    EXPECT_TRUE(service.foundSDKVersions().isEmpty());
    // Advancing 10 s shows the reseeded dates are computed from the new now: the second sample is
    // two days before the advanced time.
    static_cast<ManualClock&>(Clock::shared()).advanceMs(10'000);
    await([&](auto done) { service.scanSDKVersions(done); });
    ASSERT_EQ(service.foundSDKVersions().size(), 4);
    EXPECT_EQ(service.foundSDKVersions()[1].lastAccessDate, now.addSecs(10 - 2 * 86'400));
    // The scan that kept three entries emitted nothing.
    EXPECT_EQ(changed.count(), 1 + 1 + 3 + 1);  // seed, purge, three purges, seed: the kept list was not rewritten
    // Removes the manual clock so later tests do not run on it.
    Clock::setShared(nullptr);
}

// ---- measuring real folders ----------------------------------------------------

TEST(BuildCacheScan, MeasuresEachFolderAndPublishesInTableOrder) {
    setDemo(false);
    FixtureTree home("home");
    qint64 expected[8] = {};
    for (CacheFolder f : kAllFolders) expected[static_cast<int>(f)] = fillEveryCache(home, f);
    home.file(".cargo/git/checkouts/crate/lib.rs", 50'000);  // deleted by the purge, never measured
    home.file(".cache/go-build/.trim.txt", 999);             // hidden: not counted
    // A hidden entry inside a measured folder, so that folder's figure stays at its blob size.
    home.file("Library/Caches/DaVinci Resolve/.cache-index/x", 999);

    BuildCacheService service;
    service.setHomeFolder(home.root());
    QStringList order;
    // record(name) builds a slot that appends name; order then holds the emission order of the
    // eight change signals.
    const auto record = [&](const char* name) { return [&order, name] { order << name; }; };
    QObject::connect(&service, &BuildCacheService::derivedDataSizeChanged, record("DerivedData"));
    QObject::connect(&service, &BuildCacheService::spmCacheSizeChanged, record("SwiftPM"));
    QObject::connect(&service, &BuildCacheService::npmCacheSizeChanged, record("npm"));
    QObject::connect(&service, &BuildCacheService::cargoCacheSizeChanged, record("Cargo"));
    QObject::connect(&service, &BuildCacheService::goCacheSizeChanged, record("Go"));
    QObject::connect(&service, &BuildCacheService::finalCutCacheSizeChanged, record("FinalCut"));
    QObject::connect(&service, &BuildCacheService::davinciCacheSizeChanged, record("DaVinci"));
    QObject::connect(&service, &BuildCacheService::adobeCacheSizeChanged, record("Adobe"));

    // Called without a callback, so completion is seen only through the change signals.
    service.scanCaches();
    // The walk runs off the main thread: nothing is written before the event loop runs.
    EXPECT_EQ(service.derivedDataSize(), 0);
    ASSERT_TRUE(waitUntil([&] { return order.size() == 8; }));
    EXPECT_EQ(order, (QStringList{"DerivedData", "SwiftPM", "npm", "Cargo", "Go", "FinalCut", "DaVinci", "Adobe"}));
    for (CacheFolder f : kAllFolders) {
        SCOPED_TRACE(nameOf(f));
        EXPECT_EQ(service.cacheSize(f), expected[static_cast<int>(f)]);
    }

    // A rescan with nothing changed notifies nobody; emptied folders measure 0.
    order.clear();
    await([&](auto done) { service.scanCaches(done); });
    // Change signals fire only when a figure differs from the one last published.
    EXPECT_TRUE(order.isEmpty());
}

TEST(BuildCacheScan, MissingFoldersAndEmptyHomeMeasureZero) {
    setDemo(false);
    FixtureTree home("home");
    // The only file in .npm is hidden, so that folder measures 0 like the missing ones.
    home.file(".npm/.only-hidden", 4096);
    BuildCacheService service;
    service.setHomeFolder(home.root());
    await([&](auto done) { service.scanCaches(done); });
    for (CacheFolder f : kAllFolders) EXPECT_EQ(service.cacheSize(f), 0) << nameOf(f);
}

// ---- purges of real folders ------------------------------------------------------

namespace {

// build lays out the fixture home and the separate outside tree; check verifies what remains after
// the purge.
struct PurgeCase {
    const char* what;
    CacheFolder folder;
    std::function<void(const FixtureTree& home, const FixtureTree& outside)> build;
    std::function<void(const FixtureTree& home, const FixtureTree& outside)> check;
};

}  // namespace

TEST(BuildCachePurge, DeletesWhatEachPurgeNamesAndNothingBeyond) {
    // Links planted in the home point at outside/keep, and these files must survive every purge.
    const auto precious = [](const FixtureTree& outside) {
        EXPECT_TRUE(outside.exists("keep/precious.txt"));
        EXPECT_TRUE(outside.exists("keep/nested/deep.txt"));
    };
    const PurgeCase cases[] = {
        {"DerivedData is emptied, hidden entries and links included, the folder stays", CacheFolder::DerivedData,
         [](const FixtureTree& h, const FixtureTree& o) {
             h.file("Library/Developer/Xcode/DerivedData/App-abc/Build/app.o", 300);
             h.file("Library/Developer/Xcode/DerivedData/.hidden-index", 30);
             h.link("Library/Developer/Xcode/DerivedData/escape", o.path("keep"));
         },
         [&](const FixtureTree& h, const FixtureTree& o) {
             EXPECT_TRUE(h.exists("Library/Developer/Xcode/DerivedData"));
             // No children left means the link was removed as well; precious() shows its target
             // was not followed.
             EXPECT_EQ(h.childCount("Library/Developer/Xcode/DerivedData"), 0);
             precious(o);
         }},
        {"SwiftPM cache is emptied in place", CacheFolder::SwiftPM,
         [](const FixtureTree& h, const FixtureTree& o) {
             h.file(".cache/org.swift.swiftpm/repositories/pkg/HEAD", 40);
             h.link(".cache/org.swift.swiftpm/escape", o.path("keep"));
             h.file(".cache/pip/wheel.whl", 10);
         },
         [&](const FixtureTree& h, const FixtureTree& o) {
             EXPECT_TRUE(h.exists(".cache/org.swift.swiftpm"));
             EXPECT_EQ(h.childCount(".cache/org.swift.swiftpm"), 0);
             EXPECT_TRUE(h.exists(".cache/pip/wheel.whl"));
             precious(o);
         }},
        {"npm cache goes as a whole; a link inside does not take its target along", CacheFolder::Npm,
         [](const FixtureTree& h, const FixtureTree& o) {
             h.file(".npm/_cacache/index-v5/00/aa", 500);
             h.link(".npm/_cacache/escape", o.path("keep"));
             h.file(".npmrc", 12);
         },
         [&](const FixtureTree& h, const FixtureTree& o) {
             // The whole folder goes, and the link inside it is unlinked rather than walked into.
             EXPECT_FALSE(h.exists(".npm"));
             EXPECT_TRUE(h.exists(".npmrc"));
             precious(o);
         }},
        {"Cargo: registry and git go, the rest of .cargo stays", CacheFolder::Cargo,
         [](const FixtureTree& h, const FixtureTree&) {
             h.file(".cargo/registry/cache/crate.crate", 700);
             h.file(".cargo/git/db/repo/pack", 70);
             h.file(".cargo/bin/cargo", 7);
         },
         [](const FixtureTree& h, const FixtureTree&) {
             EXPECT_FALSE(h.exists(".cargo/registry"));
             EXPECT_FALSE(h.exists(".cargo/git"));
             EXPECT_TRUE(h.exists(".cargo/bin/cargo"));
         }},
        {"Cargo: git goes even when registry is missing", CacheFolder::Cargo,
         [](const FixtureTree& h, const FixtureTree&) { h.file(".cargo/git/db/repo/pack", 70); },
         [](const FixtureTree& h, const FixtureTree&) {
             EXPECT_FALSE(h.exists(".cargo/git"));
             EXPECT_TRUE(h.exists(".cargo"));
         }},
        {"Go build cache goes, its neighbours in .cache stay", CacheFolder::Go,
         [](const FixtureTree& h, const FixtureTree&) {
             h.file(".cache/go-build/ab/abcdef-d", 900);
             h.file(".cache/pip/wheel.whl", 10);
         },
         [](const FixtureTree& h, const FixtureTree&) {
             EXPECT_FALSE(h.exists(".cache/go-build"));
             EXPECT_TRUE(h.exists(".cache/pip/wheel.whl"));
         }},
        {"Final Cut cache goes", CacheFolder::FinalCut,
         [](const FixtureTree& h, const FixtureTree&) {
             h.file("Library/Caches/com.apple.FinalCut/render.bin", 10);
             h.file("Library/Caches/other/keep.bin", 10);
         },
         [](const FixtureTree& h, const FixtureTree&) {
             EXPECT_FALSE(h.exists("Library/Caches/com.apple.FinalCut"));
             EXPECT_TRUE(h.exists("Library/Caches/other/keep.bin"));
         }},
        {"DaVinci cache goes", CacheFolder::DaVinci,
         [](const FixtureTree& h, const FixtureTree&) { h.file("Library/Caches/DaVinci Resolve/clip.bin", 10); },
         [](const FixtureTree& h, const FixtureTree&) {
             EXPECT_FALSE(h.exists("Library/Caches/DaVinci Resolve"));
             EXPECT_TRUE(h.exists("Library/Caches"));
         }},
        {"Adobe media cache goes, the rest of Adobe's folder stays", CacheFolder::Adobe,
         [](const FixtureTree& h, const FixtureTree&) {
             h.file("Library/Application Support/Adobe/Common/Media Cache Files/a.cfa", 10);
             h.file("Library/Application Support/Adobe/Common/Prefs.xml", 10);
         },
         [](const FixtureTree& h, const FixtureTree&) {
             EXPECT_FALSE(h.exists("Library/Application Support/Adobe/Common/Media Cache Files"));
             EXPECT_TRUE(h.exists("Library/Application Support/Adobe/Common/Prefs.xml"));
         }},
        {"a DerivedData folder that is a link is left alone, target and all", CacheFolder::DerivedData,
         [](const FixtureTree& h, const FixtureTree& o) {
             // When the emptying purge meets a cache folder that is itself a link, it leaves the
             // link in place and the target untouched.
             h.link("Library/Developer/Xcode/DerivedData", o.path("keep"));
         },
         [&](const FixtureTree& h, const FixtureTree& o) {
             EXPECT_TRUE(h.isLink("Library/Developer/Xcode/DerivedData"));
             precious(o);
         }},
        {"an npm folder that is a link goes as a link, its target stays", CacheFolder::Npm,
         [](const FixtureTree& h, const FixtureTree& o) { h.link(".npm", o.path("keep")); },
         [&](const FixtureTree& h, const FixtureTree& o) {
             // The whole-folder purge removes a linked .npm as a link, and the target stays.
             EXPECT_FALSE(h.exists(".npm"));
             precious(o);
         }},
        {"a missing folder: nothing happens", CacheFolder::Go, [](const FixtureTree&, const FixtureTree&) {},
         [](const FixtureTree& h, const FixtureTree&) { EXPECT_FALSE(h.exists(".cache/go-build")); }},
    };
    setDemo(false);
    for (const PurgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree home("home");
        FixtureTree outside("outside");
        outside.file("keep/precious.txt", 64);
        outside.file("keep/nested/deep.txt", 64);
        c.build(home, outside);
        // Another cache, changed after the last scan, shows the purge re-measures every figure.
        const CacheFolder witness = c.folder == CacheFolder::Adobe ? CacheFolder::Npm : CacheFolder::Adobe;
        BuildCacheService service;
        service.setHomeFolder(home.root());
        await([&](auto done) { service.scanCaches(done); });
        EXPECT_EQ(service.cacheSize(witness), 0);
        // The witness folder is filled only after the scan, so its figure is still 0. It must read
        // witnessBytes after the purge, showing that the purge rescans every folder instead of
        // only zeroing its own.
        const qint64 witnessBytes = fillEveryCache(home, witness);
        await([&](auto done) { service.purge(c.folder, done); });
        c.check(home, outside);
        EXPECT_EQ(service.cacheSize(c.folder), 0);
        EXPECT_EQ(service.cacheSize(witness), witnessBytes);
    }
}

TEST(BuildCachePurge, NamedPurgesReachTheirOwnFolder) {
    setDemo(false);
    FixtureTree home("home");
    for (CacheFolder f : kAllFolders) fillEveryCache(home, f);
    BuildCacheService service;
    service.setHomeFolder(home.root());
    // Each named purge method is paired with the folder it must empty, in enum order.
    const std::pair<CacheFolder, std::function<void(BuildCacheService::Done)>> named[] = {
        {CacheFolder::DerivedData, [&](auto d) { service.purgeDerivedData(d); }},
        {CacheFolder::SwiftPM, [&](auto d) { service.purgeSPMCache(d); }},
        {CacheFolder::Npm, [&](auto d) { service.purgeNpmCache(d); }},
        {CacheFolder::Cargo, [&](auto d) { service.purgeCargoCache(d); }},
        {CacheFolder::Go, [&](auto d) { service.purgeGoCache(d); }},
        {CacheFolder::FinalCut, [&](auto d) { service.purgeFinalCutCache(d); }},
        {CacheFolder::DaVinci, [&](auto d) { service.purgeDavinciCache(d); }},
        {CacheFolder::Adobe, [&](auto d) { service.purgeAdobeCache(d); }},
    };
    // All purges run on one home in enum order, so each later folder must still hold its content.
    // Earlier ones are already gone and are not rechecked.
    for (const auto& [folder, purge] : named) {
        SCOPED_TRACE(nameOf(folder));
        await(purge);
        EXPECT_FALSE(home.exists(cacheFolderRow(folder).measured + "/content"));
        for (CacheFolder later : kAllFolders)
            if (static_cast<int>(later) > static_cast<int>(folder)) {
                EXPECT_TRUE(home.exists(cacheFolderRow(later).measured + "/content")) << nameOf(later);
            }
    }
}

// ---- an unusable home folder ------------------------------------------------------

TEST(BuildCacheHome, UnusableHomeMeasuresAndDeletesNothingAndSaysWhyOnce) {
    setDemo(false);
    FixtureTree work("cwd");
    work.file("relative-home/.npm/blob", 100);
    work.file("relative-home/.cargo/registry/blob", 100);
    const QString previous = QDir::currentPath();
    // Moving into the fixture makes relative-home resolve to real caches if the service used it.
    // The earlier folder is restored at the end.
    ASSERT_TRUE(QDir::setCurrent(work.root()));

    // Two unusable homes: a relative path, and an absolute path that does not exist.
    for (const QString& home : {QStringLiteral("relative-home"), work.path("missing-home")}) {
        SCOPED_TRACE(home.toStdString());
        BuildCacheService service;
        service.setHomeFolder(home);
        // Five operations run while stdout is captured. Exactly one line, naming the home, must
        // appear, so the reason is not repeated per call.
        testing::internal::CaptureStdout();
        await([&](auto done) { service.scanCaches(done); });
        await([&](auto done) { service.scanCaches(done); });
        await([&](auto done) { service.purgeNpmCache(done); });
        await([&](auto done) { service.purgeCargoCache(done); });
        await([&](auto done) { service.scanSDKVersions(done); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find(home.toStdString()), std::string::npos) << out;
        for (CacheFolder f : kAllFolders) EXPECT_EQ(service.cacheSize(f), 0);
        EXPECT_TRUE(service.foundSDKVersions().isEmpty());
    }
    // Both purges ran against the relative home, yet its caches are untouched.
    EXPECT_TRUE(work.exists("relative-home/.npm/blob"));
    EXPECT_TRUE(work.exists("relative-home/.cargo/registry/blob"));
    QDir::setCurrent(previous);
}

// ---- model-cache figures -----------------------------------------------------------

TEST(BuildCacheModelFigures, PurgeCacheZeroesOneFigureByWordAndDeletesNothing) {
    // Each row is the purgeCache argument and the two figures in GB expected afterwards. Matching
    // is by the lowercase words as substrings, and huggingface wins when both appear. The
    // capitalised forms and the empty string zero nothing.
    struct Case {
        QString path;
        double huggingface;
        double ollama;
    } cases[] = {
        {"~/.cache/huggingface", 0.0, 18.2},
        {"~/.ollama/models", 12.4, 0.0},
        {"ollama", 12.4, 0.0},
        {"huggingface-and-ollama", 0.0, 18.2},
        {"~/.cache/HuggingFace", 12.4, 18.2},
        {"Ollama", 12.4, 18.2},
        {"", 12.4, 18.2},
    };
    FixtureTree home("home");
    home.file(".cache/huggingface/hub/model.bin", 10);
    home.file(".ollama/models/blobs/sha256-x", 10);
    for (bool demo : {true, false}) {
        setDemo(demo);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path.toStdString());
            BuildCacheService service;
            service.setHomeFolder(home.root());
            // A fresh service starts from the same two figures with demo on or off, and purgeCache
            // deletes no file in either mode.
            EXPECT_DOUBLE_EQ(service.huggingfaceCacheSizeGB(), 12.4);
            EXPECT_DOUBLE_EQ(service.ollamaCacheSizeGB(), 18.2);
            service.purgeCache(c.path);
            EXPECT_DOUBLE_EQ(service.huggingfaceCacheSizeGB(), c.huggingface);
            EXPECT_DOUBLE_EQ(service.ollamaCacheSizeGB(), c.ollama);
        }
    }
    EXPECT_TRUE(home.exists(".cache/huggingface/hub/model.bin"));
    EXPECT_TRUE(home.exists(".ollama/models/blobs/sha256-x"));
}

// ---- polling -----------------------------------------------------------------------

TEST(BuildCachePolling, SharedServicePollsEveryFiveSecondsAndCyclesDoNotOverlap) {
    setDemo(true);
    BuildCacheService& shared = BuildCacheService::shared();
    EXPECT_TRUE(BuildCacheService::hasShared());
    // The first cycle of the shared service runs once the event loop is free. Waiting for the
    // first folder's demo figure, 42'450'000'000, and the four samples shows it used demo data.
    EXPECT_EQ(shared.pollIntervalMs(), 5000);
    // The first cycle runs as soon as the main thread is free (demo data).
    ASSERT_TRUE(waitUntil([&] { return shared.derivedDataSize() == 42'450'000'000; }));
    ASSERT_TRUE(waitUntil([&] { return shared.foundSDKVersions().size() == 4; }));

    setDemo(false);
    FixtureTree home("home");
    home.file(".npm/blob", 321);
    BuildCacheService service;
    service.setHomeFolder(home.root());
    QSignalSpy finished(&service, &BuildCacheService::cycleFinished);
    // runCycle returns true when it starts a cycle and false while one runs. isCycleRunning stays
    // true until cycleFinished is emitted.
    EXPECT_TRUE(service.runCycle());
    EXPECT_TRUE(service.isCycleRunning());
    EXPECT_FALSE(service.runCycle());  // a tick during a cycle starts nothing
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(service.isCycleRunning());
    EXPECT_EQ(service.npmCacheSize(), 321);
    // One finish after 50 ms more shows that the refused call was not queued to run afterwards.
    vigil::test::spinFor(50);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(service.runCycle());
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
}

// ---- toolchain audit on real folders -------------------------------------------------

namespace {

// Taken once at static initialisation, so every daysAgo value shares one reference time.
const QDateTime kNow = QDateTime::currentDateTimeUtc();
// Each day is 86'400 s; for example, daysAgo(2) is kNow minus 172'800 s.
QDateTime daysAgo(int days) { return kNow.addSecs(-qint64(days) * 86'400); }

QStringList idsOf(const QList<SDKVersionInfo>& list) {
    QStringList ids;
    for (const SDKVersionInfo& info : list) ids << info.id();
    return ids;
}

}  // namespace

// Ids are ordered by folder modification time, oldest first: 120, 90, 45, 10, 2 and 1 days ago.
// The system folder and hidden names are skipped. A link and a plain file are still listed as
// versions.
TEST(ToolchainAudit, ListsVersionsOfTheThreeManagersOldestFirst) {
    setDemo(false);
    FixtureTree home("home");
    home.file(".nvm/versions/node/v18.16.0/bin/node", 1800);
    home.file(".nvm/versions/node/v20.9.0/bin/node", 2000);
    home.mkdir(".nvm/versions/node/system");
    home.file(".nvm/versions/node/.DS_Store", 5);
    home.file(".local/share/mise/installs/python/3.11.4/bin/python", 3000);
    home.file(".local/share/mise/installs/python/3.11.4/.hidden", 77);
    // A relative link naming its sibling version folder; it is listed with its own time.
    home.link(".local/share/mise/installs/python/latest", "3.11.4");
    home.file(".local/share/mise/installs/python/stray-file", 12);
    home.file(".local/share/mise/installs/.hidden-tool/1.0/x", 5);
    home.file(".asdf/installs/golang/1.20.5/go/bin/go", 4000);

    home.setModified(".nvm/versions/node/v18.16.0", daysAgo(45));
    home.setModified(".nvm/versions/node/v20.9.0", daysAgo(2));
    home.setModified(".local/share/mise/installs/python/3.11.4", daysAgo(90));
    home.setModified(".local/share/mise/installs/python/latest", daysAgo(10));
    home.setModified(".local/share/mise/installs/python/stray-file", daysAgo(1));
    home.setModified(".asdf/installs/golang/1.20.5", daysAgo(120));

    BuildCacheService service;
    service.setHomeFolder(home.root());
    QSignalSpy changed(&service, &BuildCacheService::foundSDKVersionsChanged);
    await([&](auto done) { service.scanSDKVersions(done); });
    const auto& list = service.foundSDKVersions();
    EXPECT_EQ(idsOf(list), (QStringList{"asdf-golang-1.20.5", "mise-python-3.11.4", "nvm-node-v18.16.0",
                                        "mise-python-latest", "nvm-node-v20.9.0", "mise-python-stray-file"}));
    ASSERT_EQ(list.size(), 6);
    EXPECT_EQ(list[0].manager, "asdf");
    EXPECT_EQ(list[0].name, "golang");
    EXPECT_EQ(list[0].version, "1.20.5");
    EXPECT_EQ(list[0].path, home.path(".asdf/installs/golang/1.20.5"));
    EXPECT_EQ(list[0].sizeBytes, 4000);
    // Compared in whole seconds, so sub-second differences in stored times do not count.
    EXPECT_EQ(list[0].lastAccessDate.toSecsSinceEpoch(), daysAgo(120).toSecsSinceEpoch());
    EXPECT_EQ(list[1].sizeBytes, 3000);  // hidden file not counted
    EXPECT_EQ(list[3].sizeBytes, 0);     // an alias link measures nothing of its target
    EXPECT_EQ(list[5].sizeBytes, 0);     // a file listed as a version measures 0
    EXPECT_EQ(changed.count(), 1);

    // An unchanged rescan still tells its readers.
    await([&](auto done) { service.scanSDKVersions(done); });
    // Unlike the demo seed, a real scan emits even when the list has not changed.
    EXPECT_EQ(changed.count(), 2);
}

TEST(ToolchainAudit, EqualDatesKeepManagerOrderAndMissingManagersGiveNothing) {
    FixtureTree home("home");
    home.mkdir(".asdf/installs/nodejs/20.1.0");
    home.mkdir(".local/share/mise/installs/node/20.1.0");
    home.mkdir(".nvm/versions/node/v20.1.0");
    for (const char* path : {".asdf/installs/nodejs/20.1.0", ".local/share/mise/installs/node/20.1.0",
                             ".nvm/versions/node/v20.1.0"})
        home.setModified(path, daysAgo(30));
    // All three share one time, so the sort keeps the managers' order. collectSDKVersions is
    // static and takes the home and now directly.
    EXPECT_EQ(idsOf(BuildCacheService::collectSDKVersions(home.root(), kNow)),
              (QStringList{"nvm-node-v20.1.0", "mise-node-20.1.0", "asdf-nodejs-20.1.0"}));

    FixtureTree bare("bare-home");
    // A home without any manager root gives an empty list.
    EXPECT_TRUE(BuildCacheService::collectSDKVersions(bare.root(), kNow).isEmpty());

    // A tool folder that is a link is not listed through.
    FixtureTree outside("outside");
    outside.mkdir("pythons/3.12.0");
    FixtureTree linked("home");
    // The tool folder is a link into the outside tree, which is not descended, so the version
    // there is not listed.
    linked.link(".local/share/mise/installs/python", outside.path("pythons"));
    EXPECT_TRUE(BuildCacheService::collectSDKVersions(linked.root(), kNow).isEmpty());
}

// With demo off, the next scan replaces the four samples with this empty home's real, empty
// result.
TEST(ToolchainAudit, DemoSwitchedOffReplacesSamplesWithWhatIsInstalled) {
    setDemo(true);
    FixtureTree home("home");
    BuildCacheService service;
    service.setHomeFolder(home.root());
    await([&](auto done) { service.scanSDKVersions(done); });
    EXPECT_EQ(service.foundSDKVersions().size(), 4);
    setDemo(false);
    await([&](auto done) { service.scanSDKVersions(done); });
    EXPECT_TRUE(service.foundSDKVersions().isEmpty());
}

// Only paths that pass the version-path rule are deleted. Every purge call, refused or not,
// rescans and emits one change signal.
TEST(ToolchainPurge, DeletesOnlyListedVersionFoldersInsideTheirRoots) {
    setDemo(false);
    FixtureTree home("home");
    FixtureTree outside("outside");
    outside.file("elsewhere/3.11.4/keep.txt", 9);
    outside.file("victim/keep.txt", 9);
    home.file(".nvm/versions/node/v18.16.0/bin/node", 10);
    home.file(".nvm/versions/node/v20.9.0/bin/node", 10);
    home.file(".local/share/mise/installs/python/3.11.4/bin/python", 10);
    home.link(".local/share/mise/installs/python/latest", "3.11.4");
    home.file(".asdf/installs/golang/1.20.5/go/bin/go", 10);
    home.file(".npm/blob", 10);

    BuildCacheService service;
    service.setHomeFolder(home.root());
    await([&](auto done) { service.scanSDKVersions(done); });
    // Two node versions, python 3.11.4 and its latest alias, and golang; .npm lies under no
    // manager root.
    ASSERT_EQ(service.foundSDKVersions().size(), 5);

    // A listed version folder goes and the list is rescanned.
    await([&](auto done) { service.purgeSDKVersion(home.path(".nvm/versions/node/v18.16.0"), done); });
    EXPECT_FALSE(home.exists(".nvm/versions/node/v18.16.0"));
    EXPECT_EQ(service.foundSDKVersions().size(), 4);

    // An alias link goes as a link; the version it names stays.
    await([&](auto done) { service.purgeSDKVersion(home.path(".local/share/mise/installs/python/latest"), done); });
    EXPECT_FALSE(home.exists(".local/share/mise/installs/python/latest"));
    EXPECT_TRUE(home.exists(".local/share/mise/installs/python/3.11.4/bin/python"));
    // Only the alias entry left the list; the version it named is still listed.
    EXPECT_EQ(idsOf(service.foundSDKVersions()).contains("mise-python-3.11.4"), true);

    // Paths that are not listed versions are refused, and the list is still rescanned.
    const QString refused[] = {
        home.path(".npm"),
        home.path(".nvm/versions/node"),
        home.path(".nvm/versions/node/v20.9.0/bin"),
        home.path(".nvm/versions/node/v20.9.0/../v20.9.0"),
        home.path(".nvm/versions/node/v20.9.0/"),
        "~/.nvm/versions/node/v20.9.0",
        outside.path("victim"),
        home.root(),
    };
    // Each path is refused because it is not the exact, normalised path of a version folder inside
    // home. The spy shows the rescan still happens once.
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        QSignalSpy changed(&service, &BuildCacheService::foundSDKVersionsChanged);
        testing::internal::CaptureStdout();
        await([&](auto done) { service.purgeSDKVersion(path, done); });
        // Captured only to keep the refusal messages off the test log.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(changed.count(), 1);
    }
    EXPECT_TRUE(home.exists(".npm/blob"));
    EXPECT_TRUE(home.exists(".nvm/versions/node/v20.9.0/bin/node"));
    EXPECT_TRUE(outside.exists("victim/keep.txt"));

    // A listed version whose tool folder has since become a link to elsewhere is refused.
    const QString pythonPath = home.path(".local/share/mise/installs/python/3.11.4");
    ASSERT_TRUE(idsOf(service.foundSDKVersions()).contains("mise-python-3.11.4"));
    // The tool folder is moved away and replaced by a link to outside/elsewhere, which holds a
    // folder of the same version name. The purge must refuse rather than delete through the link.
    std::filesystem::rename(QFile::encodeName(home.path(".local/share/mise/installs/python")).toStdString(),
                            QFile::encodeName(home.path("moved-python")).toStdString());
    home.link(".local/share/mise/installs/python", outside.path("elsewhere"));
    testing::internal::CaptureStdout();
    await([&](auto done) { service.purgeSDKVersion(pythonPath, done); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Refused"), std::string::npos);
    EXPECT_TRUE(outside.exists("elsewhere/3.11.4/keep.txt"));

    // A path that does not exist (already deleted) deletes nothing and still rescans.
    await([&](auto done) { service.scanSDKVersions(done); });
    // The spy is made after the fresh scan, so it counts only the purge's own rescan.
    QSignalSpy changed(&service, &BuildCacheService::foundSDKVersionsChanged);
    await([&](auto done) { service.purgeSDKVersion(home.path(".nvm/versions/node/v18.16.0"), done); });
    EXPECT_EQ(changed.count(), 1);
}

// A path is allowed only when it is absolute and exactly one level below a tool folder under a
// manager root in home. It must have no hidden part, no "..", no doubled slash and no link on the
// way. The version folder need not exist, as not-yet-made shows.
TEST(ToolchainPurge, VersionPathRule) {
    FixtureTree home("home");
    FixtureTree outside("outside");
    home.mkdir(".nvm/versions/node/v20.9.0");
    home.mkdir(".local/share/mise/installs/python/3.11.4");
    home.mkdir(".asdf/installs/golang/1.20.5");
    home.mkdir(".asdf/installs/.hidden/1.0");
    outside.mkdir("tool/1.0");
    home.link(".asdf/installs/escape", outside.path("tool"));
    struct Case {
        QString path;
        bool allowed;
    } cases[] = {
        {home.path(".nvm/versions/node/v20.9.0"), true},
        {home.path(".nvm/versions/node/not-yet-made"), true},
        {home.path(".local/share/mise/installs/python/3.11.4"), true},
        {home.path(".asdf/installs/golang/1.20.5"), true},
        {home.path(".asdf/installs/golang"), false},
        {home.path(".asdf/installs/.hidden/1.0"), false},
        {home.path(".asdf/installs/golang/.1.20.5"), false},
        {home.path(".asdf/installs/golang/.."), false},
        {home.path(".asdf/installs/escape/1.0"), false},
        {home.path(".nvm/versions/node/v20.9.0/bin"), false},
        {home.path(".nvm/versions/node//v20.9.0"), false},
        {".nvm/versions/node/v20.9.0", false},
        {outside.path("tool/1.0"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(BuildCacheService::isToolchainVersionPath(home.root(), c.path), c.allowed);
    }
}

// ---- the record ---------------------------------------------------------------------------

TEST(SDKVersionRecord, IdentitySizeAndKeyedForm) {
    // 314'572'800 / 1'048'576 is 300 MB. The 123 ms in the date means the JSON round trip must
    // keep milliseconds.
    const SDKVersionInfo info{"mise", "python", "3.11.4", "/home/u/.local/share/mise/installs/python/3.11.4",
                              314'572'800, QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC)};
    EXPECT_EQ(info.id(), "mise-python-3.11.4");
    EXPECT_DOUBLE_EQ(info.sizeInMB(), 300.0);
    EXPECT_EQ(SDKVersionInfo::fromJson(info.toJson()), info);
    // Removing any one of the six keys makes fromJson give nullopt, so every key is required.
    for (const char* key : {"manager", "name", "version", "path", "sizeBytes", "lastAccessDate"}) {
        SCOPED_TRACE(key);
        QJsonObject missing = info.toJson();
        missing.remove(key);
        EXPECT_FALSE(SDKVersionInfo::fromJson(missing).has_value());
    }
}
