// The telemetry's model-cache purge and junk clean on a manual clock: their
// waits, what they book, and the call that tells the caller they are done.
// Every purge here works on the test's temporary HOME.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "services/DiskReadings.h"
#include "services/SystemStatsProvider.h"
#include "support/fixture_home.h"
#include "support/manual_delays.h"
#include "support/test_env.h"
#include "ui/ui_fixtures.h"

using namespace vigil;

namespace {

QString hub() { return huggingFaceCacheFolder(test::temporaryHome()); }

void writeFile(const QString& path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

}  // namespace

TEST(ModelCachePurgeOnTheClock, EmptiesTheCacheAfterTwoAndAHalfSecondsAndBooksItsSize) {
    test::ManualDelays clock;
    test::StatsRig rig;
    SystemStatsProvider& stats = *rig.stats;
    test::FixtureTree outside(QStringLiteral("outside"));
    outside.file(QStringLiteral("weights.bin"), 64);
    writeFile(hub() + "/models--a/blobs/b1", 1 << 20);
    ASSERT_TRUE(QFile::link(outside.path(QStringLiteral("weights.bin")), hub() + "/models--a/linked.bin"));
    stats.updateHuggingFaceCacheSize();
    const double measured = stats.huggingFaceCacheSizeInGB();
    ASSERT_GT(measured, 0.0);
    ASSERT_LT(measured, 0.01);

    int calls = 0;
    bool reported = false;
    stats.purgeHuggingFaceCache([&](bool purged) {
        ++calls;
        reported = purged;
    });
    clock.advance(2499);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(QFile::exists(hub() + "/models--a/blobs/b1"));  // nothing before the wait is over
    clock.advance(1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(reported);
    EXPECT_TRUE(QFileInfo(hub()).isDir());
    EXPECT_EQ(QDir(hub()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 0);
    EXPECT_EQ(outside.childCount(QString()), 1);  // the link's target is untouched
    EXPECT_DOUBLE_EQ(stats.cleanedJunkTotal(), measured);
    EXPECT_DOUBLE_EQ(stats.huggingFaceCacheSizeInGB(), 34.2);  // measured again: empty gives the placeholder
}

TEST(ModelCachePurgeOnTheClock, ALinkedCacheFolderIsRefusedAndNothingIsBooked) {
    test::ManualDelays clock;
    test::StatsRig rig;
    SystemStatsProvider& stats = *rig.stats;
    test::FixtureTree elsewhere(QStringLiteral("elsewhere"));
    elsewhere.file(QStringLiteral("models--b/blob"), 10);
    QDir().mkpath(QFileInfo(hub()).absolutePath());
    ASSERT_TRUE(QFile::link(elsewhere.root(), hub()));
    stats.setHuggingFaceCacheSizeInGB(12.5);

    bool reported = true;
    testing::internal::CaptureStdout();
    stats.purgeHuggingFaceCache([&](bool purged) { reported = purged; });
    clock.advance(2500);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(reported);
    EXPECT_EQ(said, "Refusing to purge the model cache: " + hub().toStdString() + " is a link\n");
    EXPECT_TRUE(QFileInfo(hub()).isSymLink());                        // neither deleted nor replaced
    EXPECT_EQ(QFileInfo(elsewhere.path("models--b/blob")).size(), 10);  // the target is untouched
    EXPECT_DOUBLE_EQ(stats.cleanedJunkTotal(), 0.0);                  // nothing booked
}

TEST(JunkCleanOnTheClock, BooksTheAmountAfterTwoSecondsThenReports) {
    test::ManualDelays clock;
    test::StatsRig rig;
    SystemStatsProvider& stats = *rig.stats;
    int calls = 0;
    stats.cleanJunkFiles(5.85, [&] { ++calls; });
    stats.cleanJunkFiles(1.0);  // no caller to tell
    clock.advance(1999);
    EXPECT_EQ(calls, 0);
    EXPECT_DOUBLE_EQ(stats.cleanedJunkTotal(), 0.0);
    clock.advance(1);
    EXPECT_EQ(calls, 1);
    EXPECT_DOUBLE_EQ(stats.cleanedJunkTotal(), 6.85);
}

TEST(JunkCleanOnTheClock, NothingRunsOnceTheProviderIsGone) {
    test::ManualDelays clock;
    int calls = 0;
    {
        test::StatsRig rig;
        rig.stats->cleanJunkFiles(2.0, [&] { ++calls; });
        rig.stats->purgeHuggingFaceCache([&](bool) { ++calls; });
    }
    clock.advance(5000);
    EXPECT_EQ(calls, 0);
}
