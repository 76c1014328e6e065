/*
 * Tests the fs helpers that measure, list, remove and time-stamp items on disk. Each test builds a
 * FixtureTree, a named scratch folder in which it makes files of a set size, folders and symbolic
 * links. A second tree named "outside" holds the targets that links point at. This lets the tests
 * check that sizing, listing and removal act on a link itself and leave the outside content
 * untouched. The size cases are table-driven through SizeCase, with a fresh pair of trees built
 * for each row.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "platform/folder_walk.h"
#include "support/fixture_home.h"

using namespace vigil;
using vigil::test::FixtureTree;

namespace {

// build fills both trees for one case. The expected value is computed from the tree after
// building, because a link's own size depends on the file system and cannot be written as a
// constant.
struct SizeCase {
    const char* what;
    std::function<void(const FixtureTree& t, const FixtureTree& outside)> build;
    QString measured;  // relative to the tree
    std::function<qint64(const FixtureTree& t)> expected;
};

}  // namespace

// Names starting with a dot are skipped, along with everything beneath a hidden folder. A missing
// path or a plain file measures 0. A link inside the folder adds only its own size, and a measured
// path that is itself a link gives 0.
TEST(FolderSize, CountsVisibleItemsByTheirOwnSize) {
    const SizeCase cases[] = {
        {"plain files in nested folders",
         [](const FixtureTree& t, const FixtureTree&) {
             // 1000 + 2345 = 3345. The expected total is exact, so the folders themselves,
             // including the empty one, add nothing.
             t.file("c/a.bin", 1000);
             t.file("c/sub/deeper/b.bin", 2345);
             t.mkdir("c/empty");
         },
         "c", [](const FixtureTree&) { return qint64(3345); }},
        {"only hidden files",
         [](const FixtureTree& t, const FixtureTree&) {
             t.file("c/.DS_Store", 500);
             t.file("c/.lock", 10);
         },
         "c", [](const FixtureTree&) { return qint64(0); }},
        {"hidden folder's content is not counted",
         [](const FixtureTree& t, const FixtureTree&) {
             t.file("c/.git/objects/pack.bin", 9000);
             t.file("c/visible.bin", 7);
         },
         "c", [](const FixtureTree&) { return qint64(7); }},
        {"missing folder", [](const FixtureTree&, const FixtureTree&) {}, "nothing-here",
         [](const FixtureTree&) { return qint64(0); }},
        {"a file instead of a folder",
         [](const FixtureTree& t, const FixtureTree&) { t.file("c", 4096); }, "c",
         [](const FixtureTree&) { return qint64(0); }},
        {"link inside pointing at a big folder outside counts the link only",
         [](const FixtureTree& t, const FixtureTree& outside) {
             // The 1 MiB blob outside would dominate the total if the walk followed the link, so
             // an exact match shows it was not followed.
             outside.file("big/blob.bin", 1 << 20);
             t.file("c/own.bin", 100);
             t.link("c/escape", outside.path("big"));
             t.link("c/file-link", outside.path("big/blob.bin"));
         },
         "c", [](const FixtureTree& t) { return 100 + t.linkSize("c/escape") + t.linkSize("c/file-link"); }},
        {"the folder itself is a link: nothing is walked",
         [](const FixtureTree& t, const FixtureTree& outside) {
             outside.file("big/blob.bin", 5000);
             t.link("c", outside.path("big"));
         },
         "c", [](const FixtureTree&) { return qint64(0); }},
    };
    // Fresh trees are built for each case so that no files carry over from one row to the next.
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree tree("walk");
        FixtureTree outside("outside");
        c.build(tree, outside);
        EXPECT_EQ(fs::folderSize(tree.path(c.measured)), c.expected(tree));
    }
}

// Mode 0 makes a folder unreadable to ordinary users, but the superuser reads it anyway, so the
// test is skipped for root. The mode is restored afterwards so that the tree can be cleaned up.
TEST(FolderSize, SkipsUnreadableSubfolders) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    FixtureTree tree("walk");
    tree.file("c/readable/a.bin", 10);
    tree.file("c/locked/b.bin", 20);
    ::chmod(QFile::encodeName(tree.path("c/locked")).constData(), 0);
    // Only the readable 10 bytes count. The locked folder's 20 bytes are skipped, and the walk
    // still returns a size.
    EXPECT_EQ(fs::folderSize(tree.path("c")), 10);
    ::chmod(QFile::encodeName(tree.path("c/locked")).constData(), 0755);
}

// Names are sorted before comparing because listChildren promises no order. A path that is itself
// a link gives no list at all, just as a missing path does.
TEST(ListChildren, HiddenNamesOnlyOnRequestAndNeverThroughALink) {
    FixtureTree tree("list");
    tree.file("d/visible", 1);
    tree.file("d/.hidden", 1);
    tree.mkdir("d/folder");
    tree.link("alias", tree.path("d"));

    auto visible = fs::listChildren(tree.path("d"), false);
    ASSERT_TRUE(visible.has_value());
    visible->sort();
    EXPECT_EQ(*visible, (QStringList{"folder", "visible"}));

    auto all = fs::listChildren(tree.path("d"), true);
    ASSERT_TRUE(all.has_value());
    all->sort();
    EXPECT_EQ(*all, (QStringList{".hidden", "folder", "visible"}));

    EXPECT_FALSE(fs::listChildren(tree.path("alias"), true).has_value());
    EXPECT_FALSE(fs::listChildren(tree.path("missing"), true).has_value());
}

// removeAll deletes a link as a link, so the files it points at remain. A path that was never
// created still reports success.
TEST(Removal, LinksGoAsLinksAndTheirTargetsSurvive) {
    FixtureTree tree("rm");
    FixtureTree outside("outside");
    outside.file("keep/precious.txt", 42);
    outside.file("keep/sub/also.txt", 42);

    // A folder holding a link to the outside folder.
    tree.file("cache/own/file.bin", 10);
    tree.link("cache/escape", outside.path("keep"));
    EXPECT_TRUE(fs::removeAll(tree.path("cache")));
    EXPECT_FALSE(tree.exists("cache"));
    EXPECT_TRUE(outside.exists("keep/precious.txt"));
    EXPECT_TRUE(outside.exists("keep/sub/also.txt"));

    // The path itself is a link.
    tree.link("linked-cache", outside.path("keep"));
    EXPECT_TRUE(fs::removeAll(tree.path("linked-cache")));
    EXPECT_FALSE(tree.exists("linked-cache"));
    EXPECT_TRUE(outside.exists("keep/precious.txt"));

    // A missing path is no error.
    EXPECT_TRUE(fs::removeAll(tree.path("never-made")));
}

// The returned count is the number of direct children removed: ProjectA, .hidden-index and escape
// make 3, hidden names included. The folder itself stays. Given a link, nothing is removed and the
// link remains.
TEST(Removal, ChildrenOfAFolderButNotThroughALink) {
    FixtureTree tree("rm");
    FixtureTree outside("outside");
    outside.file("keep/precious.txt", 42);

    tree.file("dd/ProjectA/Build/x.o", 100);
    tree.file("dd/.hidden-index", 5);
    tree.link("dd/escape", outside.path("keep"));
    EXPECT_EQ(fs::removeChildren(tree.path("dd")), 3);
    EXPECT_TRUE(tree.exists("dd"));
    EXPECT_EQ(tree.childCount("dd"), 0);
    EXPECT_TRUE(outside.exists("keep/precious.txt"));

    tree.link("linked-dd", outside.path("keep"));
    EXPECT_EQ(fs::removeChildren(tree.path("linked-dd")), 0);
    EXPECT_TRUE(tree.isLink("linked-dd"));
    EXPECT_TRUE(outside.exists("keep/precious.txt"));

    EXPECT_EQ(fs::removeChildren(tree.path("missing")), 0);
}

// An empty problem string means the home is usable. "//", "/." and a link to "/" all resolve to
// the root and are refused, "~" is refused as relative, and a link to a real folder or a trailing
// slash is accepted.
TEST(HomeFolder, OnlyAnAbsoluteExistingFolderOtherThanTheRootIsUsable) {
    FixtureTree tree("homes");
    tree.mkdir("user");
    tree.link("root-link", "/");
    tree.link("user-link", tree.path("user"));
    tree.file("plain-file", 3);
    struct Case {
        QString home;
        bool usable;
    } cases[] = {
        {"", false},
        {"relative/home", false},
        {"~", false},
        {"/", false},
        {"//", false},
        {"/.", false},
        {tree.path("root-link"), false},
        {tree.path("missing"), false},
        {tree.path("plain-file"), false},
        {tree.path("user"), true},
        {tree.path("user") + "/", true},
        {tree.path("user-link"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home.toStdString());
        const QString problem = fs::homeFolderProblem(c.home);
        EXPECT_EQ(problem.isEmpty(), c.usable) << problem.toStdString();
    }
    ::unlink(QFile::encodeName(tree.path("root-link")).constData());  // leave no link to "/" behind
}

// Giving the target and the link different times shows which one is read: the link's own time is
// reported, not its target's. A missing path gives an empty optional.
TEST(ModificationTime, ReadsTheItemItselfNotALinkTarget) {
    FixtureTree tree("mtime");
    tree.mkdir("target");
    tree.link("alias", tree.path("target"));
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
    const QDateTime older = QDateTime::fromSecsSinceEpoch(1'500'000'000, Qt::UTC);
    tree.setModified("target", old);
    tree.setModified("alias", older);
    EXPECT_EQ(fs::modificationTime(tree.path("target")), old);
    EXPECT_EQ(fs::modificationTime(tree.path("alias")), older);
    EXPECT_FALSE(fs::modificationTime(tree.path("missing")).has_value());
}
