// Reading desktop entry files and the folders that hold them.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/desktop_entry.h"
#include "support/test_env.h"

using namespace vigil;

// Only keys under [Desktop Entry] are kept. Comment lines, lines before the first group, blank
// lines, lines with an empty key or no '=', and every later group are dropped. Keys and values are
// trimmed, a repeated key keeps its last value ("second"), and only the first '=' splits, so
// "--flag=1" survives.
TEST(DesktopEntryFile, ReadsOnlyTheMainGroup) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("app.desktop"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# Exec=/not/this\n"
            "Name=Before any group\n"
            "[Desktop Entry]\n"
            "  Name = Editor  \n"
            "Exec=/usr/bin/editor --flag=1 %F\n"
            "=no key\n"
            "no equals sign\n"
            "\n"
            "Icon=first\n"
            "Icon=second\n"
            "[Desktop Action new-window]\n"
            "Exec=/usr/bin/editor --new-window\n");
    f.close();

    const auto group = desktop::readMainGroup(path);
    ASSERT_TRUE(group.has_value());
    const QHash<QString, QString> expected{{QStringLiteral("Name"), QStringLiteral("Editor")},
                                           {QStringLiteral("Exec"), QStringLiteral("/usr/bin/editor --flag=1 %F")},
                                           {QStringLiteral("Icon"), QStringLiteral("second")}};
    EXPECT_EQ(*group, expected);

    // A file that cannot be read gives an empty optional rather than an empty hash.
    EXPECT_FALSE(desktop::readMainGroup(dir.filePath(QStringLiteral("missing.desktop"))).has_value());
}

// XDG_DATA_HOME comes first, then each XDG_DATA_DIRS entry in order, each with "/applications"
// appended. Empty entries are skipped, and a trailing slash is kept as written, so "/b/" becomes
// "/b//applications".
TEST(DesktopEntryFile, ApplicationFoldersFollowTheDataDirectories) {
    qputenv("XDG_DATA_HOME", "/data/home");
    qputenv("XDG_DATA_DIRS", "/a:/b/::/c");
    EXPECT_EQ(desktop::applicationFolders(),
              QStringList({"/data/home/applications", "/a/applications", "/b//applications", "/c/applications"}));

    // With both variables unset, the defaults are the home's .local/share, then /usr/local/share
    // and /usr/share.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(desktop::applicationFolders(),
              QStringList({test::temporaryHome() + "/.local/share/applications", "/usr/local/share/applications",
                           "/usr/share/applications"}));
}
