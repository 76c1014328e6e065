#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

#include "support/test_env.h"

namespace {
const QString probe() { return QCoreApplication::applicationDirPath() + QStringLiteral("/quit_signal_probe"); }
}  // namespace

// Each quit signal sent to a program of our own (started here) runs its quit
// path: it exits normally and the deferred settings value reaches the file.
TEST(QuitOnSignals, TermIntAndHupQuitInOrderAndKeepDeferredSettings) {
    ASSERT_TRUE(QFileInfo(probe()).isExecutable()) << probe().toStdString();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QTemporaryDir dir;
        const QString settingsFile = dir.path() + "/settings.ini";
        QProcess p;
        p.start(probe(), {settingsFile});
        ASSERT_TRUE(p.waitForStarted(5000));
        ASSERT_TRUE(vigil::test::waitUntil([&] { return p.canReadLine() || p.waitForReadyRead(50); }, 5000));
        ASSERT_EQ(p.readLine(), "ready\n");
        ASSERT_EQ(::kill(pid_t(p.processId()), sig), 0);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(p.readAllStandardOutput(), "quit path ran\n");
        EXPECT_EQ(QSettings(settingsFile, QSettings::IniFormat).value("baselineTemp").toDouble(), 42.5);
    }
}
