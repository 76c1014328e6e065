/*
 * Checks the model cache walk on a temporary home, with sparse files under the Ollama and Hugging
 * Face roots that ollamaRoot and huggingFaceRoot derive from that home. scan lists files above
 * each root's threshold across both roots, largest first; largeFiles walks one root.
 * isDeletableCacheItem decides what may be removed, and unlinkItem removes it. Each test builds
 * its own tree of files, folders and symlinks, some pointing outside the home, to show that links
 * are never followed out of a root and that only files or links strictly inside one qualify.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/model_cache_walk.h"
#include "support/test_env.h"

namespace mcw = vigil::ModelCacheWalk;

namespace {

// Sparse files: the sizes are real, the disk use is not.
void makeFile(const QString& path, qint64 size) {
    // Missing parent folders are made first, since most fixtures sit several levels below a root
    // that does not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_TRUE(f.resize(size));
}

class ModelCacheWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Both roots derive from the temporary home, so every path the walk touches lies inside
        // this test's folder.
        ollama = mcw::ollamaRoot(home.path());
        hub = mcw::huggingFaceRoot(home.path());
    }
    // The folder is created under the suite's temporary home, and the XXXXXX is filled in to give
    // each test a folder of its own.
    QTemporaryDir home{vigil::test::temporaryHome() + QStringLiteral("/walk-XXXXXX")};
    QString ollama, hub;
};

// The Ollama threshold is 50,000,000 bytes and the Hugging Face one 10,000,000, and a file must
// exceed them, not equal them.
TEST_F(ModelCacheWalkTest, ListsFilesAboveEachCachesThresholdLargestFirst) {
    makeFile(ollama + "/sha256-at-limit", 50'000'000);
    makeFile(ollama + "/sha256-over", 50'000'001);
    makeFile(ollama + "/nested/sha256-big", 70'000'000);
    // Hidden files, and anything inside a hidden folder, are skipped even though at 90 MB they
    // would come first.
    makeFile(ollama + "/.hidden-big", 90'000'000);
    makeFile(ollama + "/.partial/sha256-inside-hidden", 90'000'000);
    makeFile(hub + "/models--Q--x/blobs/aaa", 10'000'001);
    makeFile(hub + "/models--Q--x/blobs/bbb", 10'000'000);
    makeFile(hub + "/models--Q--x/blobs/same-as-ollama", 50'000'001);
    // Snapshot links point at blobs: neither the link nor its target is counted twice.
    QDir().mkpath(hub + "/models--Q--x/snapshots/1a2b");
    // The link resolves to aaa, so following snapshot links would list aaa twice.
    ASSERT_TRUE(QFile::link(hub + "/models--Q--x/blobs/aaa", hub + "/models--Q--x/snapshots/1a2b/model.safetensors"));
    // A link to a folder outside the cache is not entered.
    QTemporaryDir outside;
    makeFile(outside.path() + "/elsewhere.bin", 80'000'000);
    // At 80 MB, elsewhere.bin would rank second if the walk entered this link.
    ASSERT_TRUE(QFile::link(outside.path(), hub + "/linked-folder"));

    const QList<vigil::ModelCacheEntry> files = mcw::scan(home.path());
    // Four files remain: nested sha256-big at 70 MB, then sha256-over and same-as-ollama tied at
    // 50,000,001, then aaa. sha256-at-limit and bbb equal their thresholds and drop out, and the
    // hidden and linked files are never reached.
    ASSERT_EQ(files.size(), 4);
    EXPECT_EQ(files[0].name, "sha256-big");
    EXPECT_EQ(files[0].size, 70'000'000);
    EXPECT_EQ(files[0].path, ollama + "/nested/sha256-big");
    EXPECT_EQ(files[0].type, "Ollama");
    // Equal sizes keep the order found: Ollama before Hugging Face.
    EXPECT_EQ(files[1].name, "sha256-over");
    EXPECT_EQ(files[2].name, "same-as-ollama");
    EXPECT_EQ(files[2].type, "HuggingFace");
    EXPECT_EQ(files[3].name, "aaa");
    EXPECT_EQ(files[3].size, 10'000'001);
}

TEST_F(ModelCacheWalkTest, MissingOrUnreadableFoldersGiveNothing) {
    EXPECT_TRUE(mcw::scan(home.path()).isEmpty());
    makeFile(ollama + "/locked/sha256-x", 60'000'000);
    makeFile(ollama + "/sha256-y", 60'000'000);
    // With every permission cleared, even the owner cannot list the folder. Permissions are
    // restored straight after the scan, so the temporary folder can still be deleted if an
    // assertion below fails.
    QFile::setPermissions(ollama + "/locked", QFileDevice::Permissions());
    const auto files = mcw::scan(home.path());
    QFile::setPermissions(ollama + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The skip comes after the restore, so a run as root leaves no locked folder behind.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].name, "sha256-y");
}

TEST_F(ModelCacheWalkTest, ALinkedRootIsNotFollowed) {
    // Both roots are links to folders holding large files: nothing is measured
    // through them (the purge would only remove the link).
    QTemporaryDir target;
    makeFile(target.path() + "/hub/models--Q--x/blobs/aaa", 20'000'000);
    makeFile(target.path() + "/blobs/sha256-big", 60'000'000);
    QDir().mkpath(QFileInfo(hub).path());
    QDir().mkpath(QFileInfo(ollama).path());
    ASSERT_TRUE(QFile::link(target.path() + "/hub", hub));
    ASSERT_TRUE(QFile::link(target.path() + "/blobs", ollama));
    // The hub root is a link whose target holds a 20 MB file above the 10 MB threshold, yet
    // nothing is listed.
    EXPECT_TRUE(mcw::largeFiles(hub, 10'000'000, "HuggingFace").isEmpty());
    EXPECT_TRUE(mcw::scan(home.path()).isEmpty());
    // The same files in real folders are listed.
    QFile::remove(hub);
    ASSERT_TRUE(QDir().rename(target.path() + "/hub", hub));
    const auto files = mcw::scan(home.path());
    // Only the hub file appears, because the Ollama root is still a link.
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].path, hub + "/models--Q--x/blobs/aaa");
}

// An item qualifies only if it exists as a regular file or a symlink, its path has no . or ..
// segments, and it lies strictly inside a root and not through a linked folder. The root itself,
// folders, files beside the root, a look-alike prefix such as ollama-evil, relative or empty paths
// and missing files all fail.
TEST_F(ModelCacheWalkTest, OnlyFilesOrLinksStrictlyInsideARootAreDeletable) {
    makeFile(ollama + "/sha256-a", 10);
    makeFile(hub + "/models--Q--x/blobs/b", 10);
    QDir().mkpath(hub + "/models--Q--x/snapshots/s");
    ASSERT_TRUE(QFile::link(hub + "/models--Q--x/blobs/b", hub + "/models--Q--x/snapshots/s/link"));
    makeFile(home.path() + "/.ollama/models/manifest", 10);
    makeFile(home.path() + "/precious.txt", 10);
    QTemporaryDir outside;
    makeFile(outside.path() + "/target", 10);
    ASSERT_TRUE(QFile::link(outside.path(), hub + "/escape"));

    const struct {
        QString path;
        bool ok;
    } cases[] = {
        {ollama + "/sha256-a", true},
        {hub + "/models--Q--x/blobs/b", true},
        {hub + "/models--Q--x/snapshots/s/link", true},
        {hub + "/models--Q--x/blobs", false},           // a folder
        {ollama, false},                                  // the root itself
        {ollama + "/", false},
        {home.path() + "/.ollama/models/manifest", false},  // beside the root
        {ollama + "/../manifest", false},
        {ollama + "/./sha256-a", false},
        {ollama + "-evil/x", false},
        {hub + "/escape/target", false},                  // through a folder link
        {home.path() + "/precious.txt", false},
        {QStringLiteral("sha256-a"), false},
        {ollama + "/missing", false},
        {QString(), false},
    };
    // Each case prints its path on failure, so a regression names the entry whose answer changed.
    for (const auto& c : cases) EXPECT_EQ(mcw::isDeletableCacheItem(home.path(), c.path), c.ok) << c.path.toStdString();
}

TEST_F(ModelCacheWalkTest, UnlinkRemovesALinkNotItsTarget) {
    makeFile(hub + "/blobs/b", 10);
    ASSERT_TRUE(QFile::link(hub + "/blobs/b", hub + "/link"));
    // The link goes but the blob it points to stays.
    EXPECT_TRUE(mcw::unlinkItem(hub + "/link"));
    EXPECT_FALSE(QFileInfo(hub + "/link").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(hub + "/blobs/b"));
    EXPECT_FALSE(mcw::unlinkItem(hub + "/blobs"));  // never a folder
    EXPECT_TRUE(QFileInfo(hub + "/blobs").isDir());
}

}  // namespace
