#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/file_system_sizes.h"
#include "services/DiskReadings.h"
#include "support/scripted_random.h"
#include "support/test_env.h"

using namespace vigil;

namespace {

void writeBytes(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));  // sparse: the size counts, not the blocks
}

// A fresh home folder inside the test's temporary HOME.
QString freshHome(const char* name) {
    const QString home = vigil::test::temporaryHome() + QStringLiteral("/homes/") + QLatin1String(name);
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    return home;
}

}  // namespace

TEST(ModelCacheSize, MeasuresOrFallsBackToThePlaceholder) {
    struct Case {
        const char* what;
        std::function<void(const QString& hub)> make;
        double expectedGB;
    };
    const Case cases[] = {
        {"no cache folder", [](const QString&) {}, 34.2},
        {"an empty cache folder", [](const QString& hub) { QDir().mkpath(hub); }, 34.2},
        {"one file of 2^30 bytes", [](const QString& hub) { writeBytes(hub + "/models--a/blobs/x", 1LL << 30); }, 1.0},
        {"hidden files and nested folders count",
         [](const QString& hub) {
             writeBytes(hub + "/.locks/a", 1LL << 29);
             writeBytes(hub + "/m/snapshots/deep/er/b", 1LL << 29);
         },
         1.0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = freshHome(QByteArray::number(index++).constData());
        c.make(huggingFaceCacheFolder(home));
        EXPECT_DOUBLE_EQ(measureHuggingFaceCache(home).sizeGB, c.expectedGB);
    }
}

TEST(ModelCacheSize, NeverFollowsLinksOutOfTheFolder) {
    const QString home = freshHome("links");
    const QString outside = vigil::test::temporaryHome() + QStringLiteral("/outside");
    writeBytes(outside + "/big", 1LL << 30);
    const QString hub = huggingFaceCacheFolder(home);
    writeBytes(hub + "/small", 1LL << 20);
    ASSERT_TRUE(QFile::link(outside, hub + "/dir-link"));
    ASSERT_TRUE(QFile::link(outside + "/big", hub + "/file-link"));
    const auto size = folderSize(hub);
    ASSERT_TRUE(size.has_value());
    // The small file plus the two links' own sizes (their target texts).
    const quint64 linkBytes = quint64(outside.toUtf8().size() + (outside + "/big").toUtf8().size());
    EXPECT_EQ(size->bytes, (1ULL << 20) + linkBytes);
    EXPECT_EQ(size->items, 3u);
}

TEST(ModelCachePurge, RemovesTheFolderButNothingALinkPointsTo) {
    const QString home = freshHome("purge");
    const QString outside = vigil::test::temporaryHome() + QStringLiteral("/keep");
    writeBytes(outside + "/precious", 10);
    const QString hub = huggingFaceCacheFolder(home);
    writeBytes(hub + "/models--x/blob", 100);
    ASSERT_TRUE(QFile::link(outside, hub + "/models--x/link"));

    EXPECT_TRUE(purgeHuggingFaceCacheFolder(home));
    EXPECT_TRUE(QFileInfo(hub).isDir());                    // created again
    EXPECT_TRUE(QDir(hub).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFile::exists(outside + "/precious"));      // the link's target is untouched

    // The cache folder itself a link: the link goes, its target stays.
    const QString home2 = freshHome("purge-link");
    QDir().mkpath(home2 + "/.cache/huggingface");
    ASSERT_TRUE(QFile::link(outside, huggingFaceCacheFolder(home2)));
    EXPECT_TRUE(purgeHuggingFaceCacheFolder(home2));
    EXPECT_TRUE(QFile::exists(outside + "/precious"));
    EXPECT_FALSE(QFileInfo(huggingFaceCacheFolder(home2)).isSymLink());

    // No cache folder: nothing is created.
    const QString home3 = freshHome("purge-none");
    EXPECT_TRUE(purgeHuggingFaceCacheFolder(home3));
    EXPECT_FALSE(existsNoFollow(huggingFaceCacheFolder(home3)));
}

TEST(ModelCachePurge, RefusesAnEmptyOrRootHome) {
    // Each of these homes names the machine's own "/.cache/huggingface/hub".
    // Should the refusal ever break, a real folder there must not be at stake.
    if (existsNoFollow(huggingFaceCacheFolder(QStringLiteral("/"))))
        GTEST_SKIP() << "this machine has a model cache under /: not risked";
    for (const char* home : {"", "/", "//"}) {
        SCOPED_TRACE(home);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(purgeHuggingFaceCacheFolder(QString::fromLatin1(home)));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Refusing to purge the model cache"), std::string::npos);
    }
}

TEST(DiskCapacity, UsedFigureNeverBelowFive) {
    const QString home = vigil::test::temporaryHome();
    const auto capacity = volumeCapacity(home);
    ASSERT_TRUE(capacity.has_value());
    const auto plain = diskCapacity(home, 0);
    ASSERT_TRUE(plain.has_value());
    EXPECT_DOUBLE_EQ(plain->total, double(capacity->totalBytes) / 1073741824.0);
    EXPECT_GE(plain->used, 5.0);
    const auto cleaned = diskCapacity(home, 1e9);  // far more than the disk holds
    ASSERT_TRUE(cleaned.has_value());
    EXPECT_DOUBLE_EQ(cleaned->used, 5.0);
    EXPECT_FALSE(diskCapacity(home + "/no/such/folder", 0).has_value());
}

TEST(DiskRates, DrawnWithinTheirRanges) {
    for (double position : {0.0, 1.0}) {
        vigil::test::ScriptedRandom random(position);
        const auto [read, write] = drawDiskRates(random);
        EXPECT_DOUBLE_EQ(read, position == 0 ? 0.1 : 5.0);
        EXPECT_DOUBLE_EQ(write, position == 0 ? 0.1 : 2.0);
    }
}
