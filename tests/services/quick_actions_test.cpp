/*
 * Exercises QuickActionsService's static actions through injected fakes: a signal sender that
 * records each pid and signal, and a command runner that records launches. Each fake is installed
 * per test, and the signal sender is cleared with setShared(nullptr) at the end. One test instead
 * stops and continues a real sleep child it starts, reading the state letter from /proc/<pid>/stat
 * to see the effect.
 */
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "platform/process_signals.h"
#include "platform/tool_paths.h"
#include "services/QuickActionsService.h"
#include "support/fake_command_runner.h"
#include "support/fake_signal_sender.h"
#include "support/test_env.h"

using namespace vigil;
using vigil::test::FakeCommandRunner;
using vigil::test::FakeSignalSender;

TEST(QuickActionsService, SuspendAndResumeSendStopAndContinue) {
    auto sender = FakeSignalSender::install();
    EXPECT_TRUE(QuickActionsService::suspendProcess(4242));
    EXPECT_TRUE(QuickActionsService::resumeProcess(4242));
    const auto sent = sender->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].pid, 4242);
    EXPECT_EQ(sent[0].signal, SIGSTOP);
    EXPECT_EQ(sent[1].pid, 4242);
    EXPECT_EQ(sent[1].signal, SIGCONT);

    sender->setResult(ESRCH);  // a vanished process is not an error to the caller
    // With the fake reporting ESRCH, suspend returns false.
    EXPECT_FALSE(QuickActionsService::suspendProcess(4243));
    SignalSender::setShared(nullptr);
}

TEST(QuickActionsService, RefusesPidsBelowTwoAndItsOwnPid) {
    auto sender = FakeSignalSender::install();
    // None of these send a signal: pids below 2, this test process's own pid, and 2^40, a value
    // wider than 32 bits.
    const qint64 refused[] = {-5, -1, 0, 1, qint64(::getpid()), qint64(1) << 40};
    for (qint64 pid : refused) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(QuickActionsService::suspendProcess(pid));
        EXPECT_FALSE(QuickActionsService::resumeProcess(pid));
    }
    EXPECT_TRUE(sender->sent().empty());
    SignalSender::setShared(nullptr);
}

TEST(QuickActionsService, StopsAndContinuesAChildThisTestStarted) {
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();
    // The state letter follows the closing parenthesis of the command name, and searching for the
    // last ')' copes with names that contain one. An unreadable or too-short file gives a null
    // QChar.
    auto state = [pid]() {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) return QChar();
        const QByteArray text = f.readAll();
        const int close = text.lastIndexOf(')');
        return close > 0 && close + 2 < text.size() ? QChar(text.at(close + 2)) : QChar();
    };
    ASSERT_TRUE(QuickActionsService::suspendProcess(pid));
    // In /proc stat the letter 'T' means stopped, and 'S' means sleeping, the normal state of the
    // running sleep.
    EXPECT_TRUE(vigil::test::waitUntil([&] { return state() == QLatin1Char('T'); }, 3000));
    ASSERT_TRUE(QuickActionsService::resumeProcess(pid));
    EXPECT_TRUE(vigil::test::waitUntil([&] { return state() == QLatin1Char('S'); }, 3000));
    // Kills and reaps the child so it does not outlive the test.
    child.kill();
    child.waitForFinished();
}

TEST(QuickActionsService, PurgeAndFlushLaunchTheirToolsWithoutWaiting) {
    auto runner = FakeCommandRunner::install();
    runner->setDetachedResult(false);  // a missing tool is swallowed
    QuickActionsService::purgeRAM();
    QuickActionsService::flushDNS();
    const auto calls = runner->calls();
    // Both run detached in call order: purge with no arguments, then resolvectl flush-caches, with
    // program paths taken from ToolPaths.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].detached);
    EXPECT_EQ(calls[0].program, ToolPaths::shared().path(Tools::Purge));
    EXPECT_TRUE(calls[0].arguments.isEmpty());
    EXPECT_TRUE(calls[1].detached);
    EXPECT_EQ(calls[1].program, ToolPaths::shared().path(Tools::Resolvectl));
    EXPECT_EQ(calls[1].arguments, QStringList{QStringLiteral("flush-caches")});
}
