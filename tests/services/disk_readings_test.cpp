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

TEST(ModelCachePurge, EmptiesTheFolderButNothingALinkPointsTo) {
    const QString home = freshHome("purge");
    const QString outside = vigil::test::temporaryHome() + QStringLiteral("/keep");
    writeBytes(outside + "/precious", 10);
    const QString hub = huggingFaceCacheFolder(home);
    writeBytes(hub + "/models--x/blob", 100);
    writeBytes(hub + "/.locks/lock", 1);
    ASSERT_TRUE(QFile::link(outside, hub + "/models--x/link"));
    ASSERT_TRUE(QFile::link(outside + "/precious", hub + "/top-link"));

    EXPECT_EQ(purgeHuggingFaceCacheFolder(home), CachePurgeOutcome::Emptied);
    EXPECT_TRUE(QFileInfo(hub).isDir());  // the folder itself stays
    EXPECT_TRUE(QDir(hub).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFile::exists(outside + "/precious"));  // the links' targets are untouched
    EXPECT_EQ(QFileInfo(outside + "/precious").size(), 10);

    // No cache folder: nothing is created.
    const QString home3 = freshHome("purge-none");
    EXPECT_EQ(purgeHuggingFaceCacheFolder(home3), CachePurgeOutcome::Absent);
    EXPECT_FALSE(existsNoFollow(huggingFaceCacheFolder(home3)));
}

TEST(ModelCachePurge, ALinkedCacheFolderIsNeitherDeletedNorReplaced) {
    const QString outside = vigil::test::temporaryHome() + QStringLiteral("/keep-linked");
    writeBytes(outside + "/models--y/blob", 10);

    // hub itself a link.
    const QString home = freshHome("purge-link");
    QDir().mkpath(home + "/.cache/huggingface");
    ASSERT_TRUE(QFile::link(outside, huggingFaceCacheFolder(home)));
    testing::internal::CaptureStdout();
    EXPECT_EQ(purgeHuggingFaceCacheFolder(home), CachePurgeOutcome::Refused);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, "Refusing to purge the model cache: " + huggingFaceCacheFolder(home).toStdString() + " is a link\n");
    EXPECT_TRUE(QFileInfo(huggingFaceCacheFolder(home)).isSymLink());
    EXPECT_EQ(QFileInfo(outside + "/models--y/blob").size(), 10);

    // A parent of hub a link that leads out of the home.
    const QString home2 = freshHome("purge-parent-link");
    QDir().mkpath(home2 + "/.cache");
    QDir().mkpath(outside + "/hf/hub");
    writeBytes(outside + "/hf/hub/blob", 7);
    ASSERT_TRUE(QFile::link(outside + "/hf", home2 + "/.cache/huggingface"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(purgeHuggingFaceCacheFolder(home2), CachePurgeOutcome::Refused);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("lies outside the home folder"), std::string::npos);
    EXPECT_EQ(QFileInfo(outside + "/hf/hub/blob").size(), 7);

    // hub a plain file.
    const QString home3 = freshHome("purge-file");
    writeBytes(huggingFaceCacheFolder(home3), 3);
    EXPECT_EQ(purgeHuggingFaceCacheFolder(home3), CachePurgeOutcome::Refused);
    EXPECT_EQ(QFileInfo(huggingFaceCacheFolder(home3)).size(), 3);
}

TEST(ModelCachePurge, RefusesAHomeThatIsNotAnAbsoluteExistingFolderOtherThanRoot) {
    // Each of these homes names the machine's own "/.cache/huggingface/hub"
    // or a folder relative to the working directory. Should the refusal ever
    // break, a real folder there must not be at stake.
    if (existsNoFollow(huggingFaceCacheFolder(QStringLiteral("/"))))
        GTEST_SKIP() << "this machine has a model cache under /: not risked";
    const QString missing = vigil::test::temporaryHome() + QStringLiteral("/no-such-home");
    const struct {
        QString home;
        std::string line;
    } cases[] = {
        {"", "Refusing to purge the model cache: the home folder is not set\n"},
        {"/", "Refusing to purge the model cache: the home folder is \"/\"\n"},
        {"//", "Refusing to purge the model cache: the home folder is \"/\"\n"},
        {"relative/home", "Refusing to purge the model cache: the home folder is not an absolute path\n"},
        {missing, "Refusing to purge the model cache: the home folder does not exist\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home.toStdString());
        testing::internal::CaptureStdout();
        EXPECT_EQ(purgeHuggingFaceCacheFolder(c.home), CachePurgeOutcome::Refused);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    EXPECT_FALSE(existsNoFollow(missing));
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
