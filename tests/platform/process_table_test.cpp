#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <signal.h>
#include <unistd.h>

#include "platform/process_table.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "support/test_env.h"

using namespace vigil;

namespace {

// A fake proc tree: uptime plus one folder per process.
struct ProcTree {
    QTemporaryDir dir;
    long hz = sysconf(_SC_CLK_TCK);

    void write(const QString& rel, const QByteArray& text) {
        const QString path = dir.path() + "/" + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    void uptime(double seconds) { write("uptime", QByteArray::number(seconds, 'f', 2) + " 0.00\n"); }
    // cpuSeconds of user+system time, started startSeconds after boot.
    void process(int pid, const QByteArray& comm, double cpuSeconds, double startSeconds, unsigned long flags = 0x400000,
                 const QByteArray& exeTarget = {}) {
        const qint64 ticks = qint64(cpuSeconds * hz);
        const qint64 utime = ticks / 2, stime = ticks - ticks / 2;
        const QByteArray stat = QByteArray::number(pid) + " (" + comm + ") S 1 1 1 0 -1 " + QByteArray::number(qulonglong(flags)) +
                                " 0 0 0 0 " + QByteArray::number(utime) + " " + QByteArray::number(stime) +
                                " 0 0 20 0 1 0 " + QByteArray::number(qint64(startSeconds * hz)) + " 1000 10 0\n";
        write(QString::number(pid) + "/stat", stat);
        const QString exe = dir.path() + "/" + QString::number(pid) + "/exe";
        QFile::remove(exe);
        if (!exeTarget.isEmpty()) ASSERT_EQ(::symlink(exeTarget.constData(), exe.toLocal8Bit().constData()), 0);
    }
};

QList<QStringList> rowsOf(const QByteArray& text) {
    QList<QStringList> rows;
    const QStringList lines = QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) {
        const QString l = lines[i].trimmed();
        const int a = l.indexOf(' ');
        const QString rest = l.mid(a).trimmed();
        const int b = rest.indexOf(' ');
        rows << QStringList{l.left(a), rest.left(b), rest.mid(b + 1)};
    }
    return rows;
}

char stateOf(qint64 pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return '?';
    const QByteArray s = f.readAll();
    const int close = s.lastIndexOf(')');
    return close >= 0 && close + 2 < s.size() ? s[close + 2] : '?';
}

}  // namespace

TEST(ProcProcessTable, RowsFromAFixtureTree) {
    ProcTree t;
    t.uptime(1000);
    t.process(10, "worker", 500, 0, 0x400000, "/usr/bin/worker");                 // 50 % over its life
    t.process(11, "my (odd) name", 10, 900);                                         // no exe: the name, 10 %
    t.process(12, "kthreadd-like", 900, 0, 0x208040);                                 // kernel thread: left out
    t.process(13, "gone", 0, 999, 0x400000, "/opt/tool/bin/gone (deleted)");        // removed binary
    t.process(14, "line\nbreak", 0, 999);                                             // never breaks the table
    t.process(16, "latin", 0, 999, 0x400000, "/opt/caf\xe9/tool");                    // not UTF-8
    t.write("self/stat", "not a process");
    t.write("sys/x", "");

    ProcProcessTable table(t.dir.path());
    ProcessTableRead first = table.read();
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(first.text.startsWith("  PID  %CPU COMM\n"));
    auto rows = rowsOf(first.text);
    ASSERT_EQ(rows.size(), 5) << first.text.constData();
    EXPECT_EQ(rows[0], (QStringList{"10", "50.0", "/usr/bin/worker"}));
    EXPECT_EQ(rows[1], (QStringList{"11", "10.0", "my (odd) name"}));
    EXPECT_EQ(rows[2], (QStringList{"13", "0.0", "/opt/tool/bin/gone"}));
    EXPECT_EQ(rows[3], (QStringList{"14", "0.0", "line?break"}));
    EXPECT_EQ(rows[4], (QStringList{"16", "0.0", QString("/opt/caf") + QChar(0xFFFD) + "/tool"}));

    // The next read measures over the interval: 10 used 1.5 s of 2 s; 11 was
    // replaced by a new process with the same id (measured over its own life).
    t.uptime(1002);
    t.process(10, "worker", 501.5, 0, 0x400000, "/usr/bin/worker");
    t.process(11, "again", 0.5, 1001);
    t.process(15, "new", 0.25, 1001);
    rows = rowsOf(table.read().text);
    ASSERT_GE(rows.size(), 4);
    EXPECT_EQ(rows[0], (QStringList{"10", "75.0", "/usr/bin/worker"}));
    EXPECT_EQ(rows[1], (QStringList{"11", "50.0", "again"}));
    EXPECT_EQ(rows[2], (QStringList{"15", "25.0", "new"}));
    EXPECT_EQ(table.lastRowCount(), 6);
}

TEST(ProcProcessTable, AHugeFigureIsWrittenWholeIntoItsRow) {
    // A tick count near 2^64 over a vanishing uptime: a load figure of about
    // 300 digits, longer than any fixed line buffer.
    ProcTree t;
    t.write("uptime", "1e-280 0.00\n");
    t.write("7/stat", "7 (huge) R 1 1 1 0 -1 4194304 0 0 0 0 18446744073709551615 0 0 0 20 0 1 0 0 1000 10 0\n");
    ProcProcessTable table(t.dir.path());
    const ProcessTableRead r = table.read();
    ASSERT_TRUE(r.ok);
    const QStringList lines = QString::fromUtf8(r.text).split('\n');
    ASSERT_EQ(lines.size(), 3) << r.text.constData();
    EXPECT_EQ(lines[0], "  PID  %CPU COMM");
    EXPECT_TRUE(QRegularExpression("^    7 1844674407\\d{290}\\.\\d huge$").match(lines[1]).hasMatch())
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "");
}

TEST(ProcProcessTable, MissingRootIsAFailure) {
    ProcProcessTable table("/nonexistent/proc");
    const ProcessTableRead r = table.read();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
}

// On this machine's real /proc, with a busy child this test starts itself.
TEST(ProcessMonitorOnThisMachine, FindsFreezesAndResumesItsOwnBusyChild) {
    QProcess child;
    child.start("/bin/sh", {"-c", "while :; do :; done"});
    ASSERT_TRUE(child.waitForStarted());
    const qint32 pid = qint32(child.processId());
    const QString shellPath = QFileInfo("/bin/sh").canonicalFilePath();

    ProcProcessTable table;
    ASSERT_TRUE(table.read().ok);
    test::spinFor(1000);
    const ProcessTableRead read = table.read();
    ASSERT_TRUE(read.ok);
    QStringList mine;
    for (const QStringList& row : rowsOf(read.text))
        if (row[0].toInt() == pid) mine = row;
    ASSERT_FALSE(mine.isEmpty()) << "child " << pid << " not listed";
    EXPECT_EQ(mine[2], shellPath);
    const double cpu = mine[1].toDouble();
    EXPECT_GT(cpu, 10.0);   // a spinning loop, even on a busy machine
    EXPECT_LE(cpu, 105.0);  // one thread cannot use more than one processor

    ProcessMonitor monitor(ProcessMonitor::Environment::system(), false);
    monitor.toggleSuspend(pid);
    EXPECT_TRUE(test::waitUntil([&] { return stateOf(pid) == 'T'; }, 5000)) << stateOf(pid);
    monitor.updateProcesses();
    bool listedFrozen = false;
    for (const auto& row : monitor.topProcesses())
        if (row.id == pid) listedFrozen = row.isSuspended && row.fullPath == shellPath && row.name == QFileInfo(shellPath).fileName();
    EXPECT_TRUE(listedFrozen);
    EXPECT_TRUE(monitor.suspendedPids().contains(pid));  // still exists, so not pruned
    EXPECT_EQ(monitor.dvrSnapshots().last().cpuUsage, SystemStatsProvider::shared().cpuUsage());

    monitor.toggleSuspend(pid);
    EXPECT_TRUE(test::waitUntil([&] { return stateOf(pid) != 'T'; }, 5000));

    // Frozen again, then ended: the next tick drops it from the frozen set.
    monitor.toggleSuspend(pid);
    EXPECT_TRUE(test::waitUntil([&] { return stateOf(pid) == 'T'; }, 5000));
    child.kill();  // the child this test started
    child.waitForFinished();
    monitor.updateProcesses();
    EXPECT_FALSE(monitor.suspendedPids().contains(pid));
}

TEST(ProcProcessTable, ReadsEachExecutableLinkOncePerProcess) {
    ProcTree t;
    t.uptime(1000);
    t.process(10, "worker", 5, 0, 0x400000, "/usr/bin/worker");
    t.process(11, "server", 5, 0, 0x400000, "/usr/sbin/server");
    ProcProcessTable table(t.dir.path());
    ASSERT_TRUE(table.read().ok);
    EXPECT_EQ(table.lastLinksRead(), 2);

    // Same processes: no link is read again, the paths stay.
    t.uptime(1002);
    t.process(10, "worker", 6, 0, 0x400000, "/usr/bin/elsewhere");
    ProcessTableRead again = table.read();
    EXPECT_EQ(table.lastLinksRead(), 0);
    EXPECT_TRUE(again.text.contains(" /usr/bin/worker\n"));

    // A process that ran another program (new name) and a new process with a reused id.
    t.uptime(1004);
    t.process(10, "elsewhere", 6, 0, 0x400000, "/usr/bin/elsewhere");
    t.process(11, "server", 0, 1003, 0x400000, "/usr/sbin/other");
    const ProcessTableRead third = table.read();
    EXPECT_EQ(table.lastLinksRead(), 2);
    EXPECT_TRUE(third.text.contains(" /usr/bin/elsewhere\n"));
    EXPECT_TRUE(third.text.contains(" /usr/sbin/other\n"));
    EXPECT_FALSE(third.text.contains("/usr/sbin/server"));
}
