/*
 * Starts the helper programs as child processes and checks them only from outside: through /proc,
 * exit codes and standard error. The caffeinate test puts a script folder ahead of PATH, finds the
 * helper's `sleep 120` child, and sends SIGTERM as killall would. It then checks that the helper
 * exits with status 0 and that the child goes away. The other tests check the exact status and
 * message for bad arguments, and the failure seen with no usable PATH or system bus address.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <signal.h>

#include "platform/tool_paths.h"
#include "support/test_env.h"

using namespace vigil;

namespace {

// Children of a process, from /proc.
QList<qint64> childrenOf(qint64 pid) {
    // Reads the children file of every thread under /proc/<pid>/task, because each file lists only
    // the children of its own thread; a process that is already gone yields an empty list.
    QList<qint64> out;
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid) + "/children");
        if (!f.open(QIODevice::ReadOnly)) continue;
        // Words that trim to nothing, such as one after a trailing space, are skipped so that no
        // PID of 0 is added.
        for (const QByteArray& w : f.readAll().split(' '))
            if (!w.trimmed().isEmpty()) out << w.trimmed().toLongLong();
    }
    return out;
}

QString cmdlineOf(qint64 pid) {
    QFile f(QString("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    // /proc separates the arguments with NUL bytes, so replacing them with spaces and trimming
    // turns "sleep\0120\0" into "sleep 120". A process that no longer exists gives an empty
    // string.
    return QString::fromUtf8(f.readAll()).replace(QChar(0), ' ').trimmed();
}

// A stand-in for the login manager's inhibitor tool: answers --list, and
// otherwise runs the command after its options.
QString fakeInhibitorFolder() {
    const QString dir = test::temporaryHome() + "/fakebin";
    QDir().mkpath(dir);
    QFile f(dir + "/systemd-inhibit");
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The script exits 0 at once for --list. Otherwise it shifts off the leading --options and
    // execs the remaining command, which then keeps the shell's PID and its parent.
    f.write("#!/bin/sh\n"
            "[ \"$1\" = --list ] && exit 0\n"
            "while [ \"$#\" -gt 0 ]; do case \"$1\" in --*) shift ;; *) break ;; esac; done\n"
            "exec \"$@\"\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return dir;
}

}  // namespace

TEST(CaffeinateHelper, HoldsTheLockForItsTimeAndLetsGoWhenEnded) {
    QProcess helper;  // started and ended by this test
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", fakeInhibitorFolder() + ":" + env.value("PATH"));
    helper.setProcessEnvironment(env);
    helper.start(ToolPaths::helperDirectory() + "/caffeinate", {"-d", "-i", "-m", "-t", "120"});
    ASSERT_TRUE(helper.waitForStarted());
    const qint64 pid = helper.processId();

    qint64 holder = 0;
    // Polls until one child of the helper runs exactly "sleep 120", the process holding the lock,
    // and keeps its PID for the final check.
    ASSERT_TRUE(test::waitUntil([&] {
        for (qint64 c : childrenOf(pid))
            if (cmdlineOf(c) == "sleep 120") holder = c;
        return holder != 0;
    }));
    QFile comm(QString("/proc/%1/comm").arg(pid));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    EXPECT_EQ(comm.readAll().trimmed(), "caffeinate");  // what "killall caffeinate" matches

    ::kill(pid_t(pid), SIGTERM);  // what killall sends
    ASSERT_TRUE(helper.waitForFinished(5000));
    EXPECT_EQ(helper.exitCode(), 0);
    // The holder counts as gone when signal 0 can no longer reach it, or when its cmdline reads
    // empty, as it does for a zombie that has not yet been reaped.
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid_t(holder), 0) != 0 || cmdlineOf(holder).isEmpty(); }));
}

TEST(HelperPrograms, RejectUnknownArguments) {
    struct Case {
        const char* tool;
        QStringList args;
        int status;
        const char* message;
    };
    const QList<Case> cases = {
        {"caffeinate", {"-x"}, 2, "caffeinate: unknown option -x"},
        {"caffeinate", {"-t"}, 2, "caffeinate: -t needs a number of seconds"},
        {"caffeinate", {"-t", "-1"}, 2, "caffeinate: -t needs a number of seconds"},
        {"purge", {"now"}, 2, "usage: purge"},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.start(ToolPaths::helperDirectory() + "/" + c.tool, c.args);
        ASSERT_TRUE(p.waitForFinished(5000)) << c.tool;
        EXPECT_EQ(p.exitCode(), c.status) << c.tool;
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()).trimmed(), c.message) << c.tool;
    }
}

TEST(CaffeinateHelper, FailsClearlyWithoutALoginManager) {
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With only system folders on PATH and no bus address, neither the script folder nor the
    // test's own bus reaches the helper.
    env.insert("PATH", "/usr/bin:/bin");
    env.remove("DBUS_SYSTEM_BUS_ADDRESS");
    helper.setProcessEnvironment(env);
    helper.start(ToolPaths::helperDirectory() + "/caffeinate", {"-t", "5"});
    ASSERT_TRUE(helper.waitForFinished(10000));
    // Where a login manager still answers, the helper succeeds, so the test is skipped rather than
    // failed.
    if (helper.exitCode() == 0) GTEST_SKIP() << "a login manager answers here";
    EXPECT_EQ(helper.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(helper.readAllStandardError()).trimmed(),
              "caffeinate: no login manager here to hold the machine awake");
}
