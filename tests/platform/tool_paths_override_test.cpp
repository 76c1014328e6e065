/*
 * Tests how tool paths are chosen. An environment variable can replace a tool's table path, but
 * only with an absolute path. resolve() falls back to the first executable match in a folder list
 * when no program sits at the table path. The shared table searches $PATH but keeps paths set
 * explicitly. The shared instance is process-wide, so each test calls reset() after changing the
 * environment, and restores PATH and the search folders before it ends.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/tool_paths.h"

using namespace vigil;

// reset() follows each change of the variables so the shared table reads them again. The relative
// value for kill leaves its table path /usr/bin/kill in place.
TEST(ToolPaths, EnvironmentReplacesAToolPathWithAnAbsolutePathOnly) {
    qputenv("VIGILOMETER_TOOL_ZSH", "/bin/false");
    qputenv("VIGILOMETER_TOOL_KILL", "false");  // not absolute: ignored
    ToolPaths::shared().reset();
    EXPECT_EQ(ToolPaths::shared().path(Tools::Zsh), QStringLiteral("/bin/false"));
    EXPECT_EQ(ToolPaths::shared().path(Tools::Kill), QStringLiteral("/usr/bin/kill"));
    qunsetenv("VIGILOMETER_TOOL_ZSH");
    qunsetenv("VIGILOMETER_TOOL_KILL");
    ToolPaths::shared().reset();
    EXPECT_EQ(ToolPaths::shared().path(Tools::Zsh), QStringLiteral("/bin/zsh"));
}

namespace {
// Writes a two-line shell script. executable decides whether the owner execute bit is set, which
// is what resolve() tells apart. A failed ASSERT here returns only from this helper.
void makeProgram(const QString& path, bool executable) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    f.setPermissions(executable ? QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner
                                : QFile::ReadOwner | QFile::WriteOwner);
}
}  // namespace

// The search folders are tried in list order. The first one is empty, so a match must come from a
// later folder.
TEST(ToolPaths, ATableToolMissingAtItsPathIsTakenFromTheSearchPath) {
    QTemporaryDir dir;
    const QString table = dir.path() + "/usr/bin/docker";
    const QString local = dir.path() + "/usr/local/bin/docker";
    const QString other = dir.path() + "/opt/bin/docker";
    const QStringList folders = {dir.path() + "/empty", dir.path() + "/usr/local/bin", dir.path() + "/opt/bin"};

    EXPECT_EQ(ToolPaths::resolve(table, folders), table);  // nowhere: the table path, which fails to start
    makeProgram(other, true);
    makeProgram(local, false);  // not executable: passed over
    EXPECT_EQ(ToolPaths::resolve(table, folders), other);
    makeProgram(local, true);
    EXPECT_EQ(ToolPaths::resolve(table, folders), local);  // the first match
    QDir().mkpath(table);  // a folder of that name is no program
    EXPECT_EQ(ToolPaths::resolve(table, folders), local);
    QDir(table).removeRecursively();
    makeProgram(table, true);
    EXPECT_EQ(ToolPaths::resolve(table, folders), table);  // the table path when it is there
}

TEST(ToolPaths, TheSharedTableLooksOnPathButKeepsPathsThatWereSet) {
    QTemporaryDir dir;
    makeProgram(dir.path() + "/colima", true);
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", "relative/bin:" + QFile::encodeName(dir.path()));
    ToolPaths::shared().setSearchFolders(std::nullopt);  // the test main's "none" replaced by $PATH
    ToolPaths::shared().reset();
    // The table's /usr/local/bin/colima is not on this machine.
    EXPECT_EQ(ToolPaths::shared().path(Tools::Colima), dir.path() + "/colima");
    // A path set with setPath is returned even though nothing exists there, so the search applies
    // only to table paths.
    ToolPaths::shared().setPath(Tools::Colima, "/nonexistent/colima");
    EXPECT_EQ(ToolPaths::shared().path(Tools::Colima), "/nonexistent/colima");
    ToolPaths::shared().reset();
    qputenv("PATH", QFile::encodeName(dir.path()) + "/empty");
    // reset() drops the set path; with no program on the new PATH, the table path comes back.
    EXPECT_EQ(ToolPaths::shared().path(Tools::Colima), "/usr/local/bin/colima");
    qputenv("PATH", savedPath);
    // The empty list puts back the test main's setting, so later tests again search no folders.
    ToolPaths::shared().setSearchFolders(QStringList());
}
