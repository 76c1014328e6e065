// The XDG autostart entry that stands for the login item, on a temporary
// configuration folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>


#include "platform/login_item.h"

using namespace vigil;

namespace {

// Points XDG_CONFIG_HOME at a folder for the life of the scope.
struct ConfigHome {
    // As a member it is destroyed after the destructor body runs, so the environment is restored
    // before the folder is removed.
    QTemporaryDir root;
    QString path;
    // Read when the object is built, before the constructor body replaces the variable, so the
    // destructor can put the earlier value back.
    QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    // The default name has a space and a percent sign, so each test runs against a path that needs
    // quoting.
    explicit ConfigHome(const QString& name = QStringLiteral("my config %x")) {
        path = root.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        qputenv("XDG_CONFIG_HOME", path.toLocal8Bit());
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", previous); }
    QString entry() const { return path + QStringLiteral("/autostart/vigilometer.desktop"); }
};

QByteArray readFile(const QString& path) {
    QFile f(path);
    // An unopened file reads as a marker text rather than empty, so a comparison against expected
    // contents fails visibly.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // In a void helper a failed ASSERT only returns from the helper; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

}  // namespace

// Exec values are double-quoted. Inside the quotes a percent is doubled and a double quote,
// backslash, dollar or backtick gets a backslash, then every backslash is doubled again as a
// string value needs. So one backslash in the path becomes four, and a quote becomes two
// backslashes and the quote.
TEST(XdgAutostartLoginItem, ExecQuotesThePathByTheDesktopEntryRules) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/vigilometer", R"("/usr/bin/vigilometer")"},
        {"/opt/My Apps/vigilometer", R"("/opt/My Apps/vigilometer")"},
        {"/opt/100%/vigil", R"("/opt/100%%/vigil")"},
        {"/opt/a\"b/vigil", R"("/opt/a\\"b/vigil")"},
        {"/opt/back\\slash/vigil", R"("/opt/back\\\\slash/vigil")"},
        {"/opt/$HOME/`x`/vigil", R"("/opt/\\$HOME/\\`x\\`/vigil")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgAutostartLoginItem::execArgument(QString::fromUtf8(c.path)).toStdString(), std::string(c.exec));
}

TEST(XdgAutostartLoginItem, RegisterWritesTheEntryAndUnregisterRemovesIt) {
    ConfigHome home;
    // A space and a percent sign in the path make the written Exec line show both the quotes and
    // the doubled %%.
    XdgAutostartLoginItem item(QStringLiteral("/opt/Vigil 100%/bin/vigilometer"));
    // The static entry path follows XDG_CONFIG_HOME as ConfigHome set it, so it lands in this
    // test's own folder.
    EXPECT_EQ(XdgAutostartLoginItem::entryPath(), home.entry());
    EXPECT_EQ(item.status(), LoginItemStatus::NotRegistered);

    QString error;
    ASSERT_TRUE(item.registerItem(&error)) << error.toStdString();
    EXPECT_EQ(item.status(), LoginItemStatus::Enabled);
    // The file is compared byte for byte, so key order, the enabled flag and the final newline are
    // all fixed.
    EXPECT_EQ(readFile(home.entry()),
              QByteArray("[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Vigilometer\n"
                         "Comment=System monitor and control utility\n"
                         "Exec=\"/opt/Vigil 100%%/bin/vigilometer\"\n"
                         "Icon=vigilometer\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n"));
    // Only the group and other write bits are checked; the owner's bits and read access may be
    // anything.
    EXPECT_EQ(QFileInfo(home.entry()).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
    // Nothing else is left in the folder (no temporary file).
    EXPECT_EQ(QDir(home.path + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Hidden),
              QStringList({"vigilometer.desktop"}));

    // Unregistering removes our entry only.
    writeFile(home.path + QStringLiteral("/autostart/other.desktop"), "[Desktop Entry]\nExec=other\n");
    ASSERT_TRUE(item.unregisterItem(&error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.entry()));
    EXPECT_TRUE(QFileInfo::exists(home.path + QStringLiteral("/autostart/other.desktop")));
    EXPECT_EQ(item.status(), LoginItemStatus::NotRegistered);
    // Again: nothing to remove is no failure.
    EXPECT_TRUE(item.unregisterItem(&error));
}

// Status depends on the [Desktop Entry] group only. Hidden=true or X-GNOME-Autostart-enabled=false
// makes it NotRegistered. An entry needs neither Exec nor either key to count as Enabled. The same
// keys under another group such as [Other] are ignored.
TEST(XdgAutostartLoginItem, AnEntrySwitchedOffIsNotEnabled) {
    ConfigHome home;
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/vigilometer"));
    const struct {
        const char* text;
        LoginItemStatus status;
    } cases[] = {
        {"[Desktop Entry]\nExec=vigilometer\n", LoginItemStatus::Enabled},
        {"[Desktop Entry]\nExec=vigilometer\nHidden=true\n", LoginItemStatus::NotRegistered},
        {"[Desktop Entry]\nExec=vigilometer\nHidden=false\n", LoginItemStatus::Enabled},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", LoginItemStatus::NotRegistered},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::Enabled},
        {"[Other]\nHidden=true\n[Desktop Entry]\nExec=v\n", LoginItemStatus::Enabled},
    };
    for (const auto& c : cases) {
        // Each case truncates and rewrites the same entry, so no key from an earlier case carries
        // into the next.
        writeFile(home.entry(), c.text);
        EXPECT_EQ(item.status(), c.status) << c.text;
    }
    // Registering again replaces a switched-off entry with an enabled one.
    writeFile(home.entry(), "[Desktop Entry]\nHidden=true\n");
    QString error;
    ASSERT_TRUE(item.registerItem(&error));
    EXPECT_EQ(item.status(), LoginItemStatus::Enabled);
}

// A relative XDG_CONFIG_HOME is dropped in favour of ~/.config, the same as an unset one.
TEST(XdgAutostartLoginItem, ARelativeOrMissingConfigHomeMeansDotConfig) {
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(XdgAutostartLoginItem::configHome(), QDir::homePath() + QStringLiteral("/.config"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(XdgAutostartLoginItem::entryPath(), QDir::homePath() + QStringLiteral("/.config/autostart/vigilometer.desktop"));
    // No ConfigHome guards this test, so the caller's value is put back by hand.
    qputenv("XDG_CONFIG_HOME", previous);
}

// The autostart folder is a link to a folder outside the config home. Registering must fail with
// an error that names the config home and leave the target empty.
TEST(XdgAutostartLoginItem, NeverWritesThroughALinkToOutsideTheConfigFolder) {
    ConfigHome home;
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), home.path + QStringLiteral("/autostart")));
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/vigilometer"));
    QString error;
    EXPECT_FALSE(item.registerItem(&error));
    EXPECT_EQ(error, QStringLiteral("The autostart folder leads outside ") + home.path);
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    // Nor removes what lies there.
    writeFile(outside.path() + QStringLiteral("/vigilometer.desktop"), "[Desktop Entry]\n");
    EXPECT_FALSE(item.unregisterItem(&error));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + QStringLiteral("/vigilometer.desktop")));
}

// The entry itself is a link to a file outside. Registering puts a regular file in place of the
// link rather than writing through it, so the target still reads "keep me".
TEST(XdgAutostartLoginItem, AnEntryThatIsALinkIsReplacedNotFollowed) {
    ConfigHome home;
    QTemporaryDir outside;
    const QString target = outside.path() + QStringLiteral("/precious.txt");
    writeFile(target, "keep me");
    QDir().mkpath(home.path + QStringLiteral("/autostart"));
    ASSERT_TRUE(QFile::link(target, home.entry()));
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/vigilometer"));
    QString error;
    ASSERT_TRUE(item.registerItem(&error)) << error.toStdString();
    EXPECT_EQ(readFile(target), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(home.entry()).isSymLink());

    // Unregistering a link removes the link, not its target.
    QFile::remove(home.entry());
    ASSERT_TRUE(QFile::link(target, home.entry()));
    ASSERT_TRUE(item.unregisterItem(&error));
    EXPECT_FALSE(QFileInfo(home.entry()).isSymLink());
    EXPECT_EQ(readFile(target), QByteArray("keep me"));
}

// A newline in the path would let a second line, such as another Exec key, into the entry. So
// control characters are refused before anything is written, relative paths are refused too, and
// neither case creates the file.
TEST(XdgAutostartLoginItem, RefusesPathsThatCannotStandInAnEntry) {
    ConfigHome home;
    QString error;
    EXPECT_FALSE(XdgAutostartLoginItem(QStringLiteral("/opt/a\nExec=evil")).registerItem(&error));
    EXPECT_EQ(error, QStringLiteral("The application's path contains a control character"));
    // The same error string is reused; each failed call overwrites it with its own message.
    EXPECT_FALSE(XdgAutostartLoginItem(QStringLiteral("bin/vigilometer")).registerItem(&error));
    EXPECT_EQ(error, QStringLiteral("The application's path is not absolute"));
    EXPECT_FALSE(QFileInfo::exists(home.entry()));
}
