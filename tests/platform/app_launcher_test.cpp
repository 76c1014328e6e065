// Opening the application behind a process: only through a desktop entry.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/app_launcher.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"

using namespace vigil;

namespace {

// ASSERT_TRUE inside this void helper ends only the helper on failure, not the calling test. The
// owner-execute bit is added after the written file is closed.
void writeFile(const QString& path, const QByteArray& text, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

}  // namespace

// The path is cut after the first component ending in .app, so the Simulator nested inside
// Xcode.app maps to Xcode.app. Other paths, .App in another case and an empty path come back
// unchanged.
TEST(AppLauncher, CutsTheProcessPathAtTheFirstApplicationBundle) {
    struct Case {
        const char* path;
        const char* location;
    };
    const Case cases[] = {
        {"/Applications/Xcode.app/Contents/MacOS/Xcode", "/Applications/Xcode.app"},
        {"/Applications/Xcode.app/Contents/Developer/Applications/Simulator.app/Contents/MacOS/Simulator",
         "/Applications/Xcode.app"},
        {"/usr/sbin/mDNSResponder", "/usr/sbin/mDNSResponder"},
        {"/opt/My.App/run", "/opt/My.App/run"},  // case-sensitive
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppLauncher::applicationLocationFor(QString::fromUtf8(c.path)), QString::fromUtf8(c.location)) << c.path;
}

// Quotes group words and honour backslash escapes inside them, field codes such as %F and %u are
// dropped, %% becomes %, and blank input gives no arguments.
TEST(AppLauncher, SplitsExecLinesAndDropsFieldCodes) {
    EXPECT_EQ(AppLauncher::execArguments(QStringLiteral("/usr/bin/editor --new-window %F")),
              QStringList({"/usr/bin/editor", "--new-window"}));
    EXPECT_EQ(AppLauncher::execArguments(QStringLiteral("\"/opt/My App/bin/app\" --title \"a \\\"b\\\"\" %u 100%%")),
              QStringList({"/opt/My App/bin/app", "--title", "a \"b\"", "100%"}));
    EXPECT_EQ(AppLauncher::execArguments(QStringLiteral("  ")), QStringList());
}

// Of the three entries only editor.desktop can match: the hidden one names another program and the
// Link one has no Exec. The found command keeps the quoted program path and drops %F.
TEST(AppLauncher, LaunchesOnlyTheCommandOfAMatchingDesktopEntry) {
    auto fake = test::FakeCommandRunner::install();
    const QString home = test::temporaryHome();
    const QString program = home + QStringLiteral("/opt/editor/bin/editor");
    writeFile(program, "#!/bin/sh\n", true);
    const QString apps = home + QStringLiteral("/.local/share/applications");
    writeFile(apps + QStringLiteral("/editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=\"" + program.toUtf8() + "\" --reuse %F\n");
    writeFile(apps + QStringLiteral("/hidden.desktop"),
              "[Desktop Entry]\nType=Application\nHidden=true\nExec=" + home.toUtf8() + "/opt/other\n");
    writeFile(apps + QStringLiteral("/link.desktop"), "[Desktop Entry]\nType=Link\nURL=https://example.invalid\n");
    const QStringList dirs = {apps};

    const auto entry = AppLauncher::findDesktopEntryFor(program, dirs);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, QStringLiteral("Editor"));
    EXPECT_EQ(entry->command, QStringList({program, "--reuse"}));

    // openApplicationForProcess takes its directories from the environment, so XDG_DATA_HOME
    // points at the test's share directory and XDG_DATA_DIRS at a path that does not exist,
    // leaving only the test's entries to match.
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_DATA_DIRS", (home + QStringLiteral("/nowhere")).toUtf8());
    EXPECT_TRUE(AppLauncher::openApplicationForProcess(program));
    // The launch goes through the shared runner as one detached call, carrying the entry's program
    // and its remaining arguments.
    ASSERT_EQ(fake->calls().size(), 1u);
    EXPECT_TRUE(fake->calls()[0].detached);
    EXPECT_EQ(fake->calls()[0].program, program);
    EXPECT_EQ(fake->calls()[0].arguments, QStringList({"--reuse"}));

    // A program no entry declares is never started, nor is a relative path.
    fake->clear();
    const QString stray = home + QStringLiteral("/opt/stray");
    writeFile(stray, "#!/bin/sh\n", true);
    EXPECT_FALSE(AppLauncher::openApplicationForProcess(stray));
    EXPECT_FALSE(AppLauncher::openApplicationForProcess(QStringLiteral("editor")));
    // A bundle path is refused too when no entry declares it.
    EXPECT_FALSE(AppLauncher::openApplicationForProcess(QStringLiteral("/Applications/Xcode.app/Contents/MacOS/Xcode")));
    EXPECT_EQ(fake->callCount(), 0);
}
