/*
 * Tests how icons are found for programs. The index reads desktop entries from a list of
 * directories and maps an executable's path to the entry's Icon value. AppIcons turns that value,
 * either a theme name or an image file, into an icon.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "platform/app_icons.h"

using namespace vigil;

// The program is the first word once quotes and backslash escapes are undone. env, its assignments
// and its -u option with its argument are skipped, so env followed only by assignments gives an
// empty result.
TEST(DesktopEntryIndex, ProgramOfExec) {
    const QList<QPair<QString, QString>> cases = {
        {"/usr/bin/zsh %U", "/usr/bin/zsh"},
        {"\"/opt/My App/run\" --flag %f", "/opt/My App/run"},
        {"env FOO=1 BAR=2 tool --x", "tool"},
        {"/usr/bin/env -u X tool", "tool"},
        {"My\\ Tool arg", "My Tool"},
        {"", ""},
        {"env A=1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopEntryIndex::programOfExec(c.first), c.second) << c.first.toStdString();
}

// Subdirectories are searched, a missing directory is ignored and TryExec counts for matching. An
// Exec inside a [Desktop Action] group does not count, so /usr/bin/other gets no icon, and an
// entry without Icon gives an empty name.
TEST(DesktopEntryIndex, MatchesEntriesByTheExecutablesRealPath) {
    QTemporaryDir apps;
    auto write = [&](const QString& name, const QByteArray& text) {
        QDir().mkpath(QFileInfo(apps.path() + "/" + name).path());
        QFile f(apps.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("zsh.desktop", "[Desktop Entry]\nName=Z\nExec=/usr/bin/zsh %U\nIcon=utilities-terminal\n");
    write("sub/shell.desktop", "[Desktop Entry]\nExec=env LANG=C sh -c true\nIcon=/icons/shell.png\n");
    write("other.desktop",
          "[Desktop Action x]\nExec=/usr/bin/other\nIcon=wrong\n[Desktop Entry]\nTryExec=/opt/app/run\nExec=launcher\nIcon=app\n");
    write("noicon.desktop", "[Desktop Entry]\nExec=/usr/bin/plain\n");
    DesktopEntryIndex index({apps.path(), "/nonexistent/applications"});
    EXPECT_EQ(index.iconNameFor("/usr/bin/zsh"), "utilities-terminal");
    // "sh" is found on PATH and indexed under its link target as well.
    EXPECT_EQ(index.iconNameFor(QFileInfo("/bin/sh").canonicalFilePath()), "/icons/shell.png");
    EXPECT_EQ(index.iconNameFor("/opt/app/run"), "app");
    EXPECT_EQ(index.iconNameFor("/usr/bin/other"), "");
    EXPECT_EQ(index.iconNameFor("/usr/bin/plain"), "");
}

// An image file path loads; a missing file, an empty name or an unknown theme name gives a null
// icon.
TEST(AppIcons, IconFromNameOrFile) {
    QTemporaryDir dir;
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    const QString png = dir.path() + "/a.png";
    ASSERT_TRUE(img.save(png));
    EXPECT_FALSE(AppIcons::iconFromName(png).isNull());
    EXPECT_TRUE(AppIcons::iconFromName(dir.path() + "/missing.png").isNull());
    EXPECT_TRUE(AppIcons::iconFromName("").isNull());
    EXPECT_TRUE(AppIcons::iconFromName("no-such-icon-name-anywhere").isNull());
    // A plain command-line tool has neither an entry nor a theme icon here.
    EXPECT_TRUE(AppIcons::iconForFile("/nonexistent/bin/tool").isNull());
}
