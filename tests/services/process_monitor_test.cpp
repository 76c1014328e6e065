/*
 * Drives ProcessMonitor through Rig, which swaps each machine access for a lambda over plain
 * fields that the test sets and inspects. Those accesses are reading the process table, checking
 * process and file existence, looking up icons, reading CPU usage, stopping and continuing
 * processes, and launching detached. A test writes rows into the table text, may freeze pids with
 * toggleSuspend, then calls updateProcesses. It then reads topProcesses, dvrSnapshots,
 * suspendedPids or batteryShameList. Shared clock and random sources are installed before the Rig
 * is built and cleared with setShared(nullptr) when the test ends.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>

#include "core/clock.h"
#include "core/random_source.h"
#include "services/ProcessMonitor.h"
#include "support/scripted_random.h"

using namespace vigil;

namespace {

// A 4×4 solid pixmap, enough for a non-null icon, so rows whose file exists report hasIcon().
QIcon someIcon() {
    QPixmap p(4, 4);
    p.fill(Qt::red);
    return QIcon(p);
}

// A monitor on a scripted process table; records what it asks of the machine.
struct Rig {
    // Header line only; with no rows after it a tick lists nothing.
    QByteArray table = "  PID  %CPU COMM\n";
    bool readFails = false;
    int reads = 0;
    QSet<qint32> alive;
    QSet<QString> files;
    QStringList iconLookups;
    QList<qint32> stopped, continued;
    QList<QPair<QString, QStringList>> launched;
    double cpu = 37.5;
    std::unique_ptr<ProcessMonitor> monitor;

    Rig() {
        ProcessMonitor::Environment env;
        // Counts every read so the pause test can show that a paused tick reads nothing.
        env.readTable = [this] {
            ++reads;
            ProcessTableRead r;
            r.ok = !readFails;
            r.error = "no table";
            r.text = table;
            return r;
        };
        env.processExists = [this](qint32 pid) { return alive.contains(pid); };
        env.fileExists = [this](const QString& p) { return files.contains(p); };
        env.iconForFile = [this](const QString& p) {
            iconLookups << p;
            return files.contains(p) ? someIcon() : QIcon();
        };
        env.systemCpuUsage = [this] { return cpu; };
        env.suspendProcess = [this](qint32 pid) { stopped << pid; };
        env.resumeProcess = [this](qint32 pid) { continued << pid; };
        env.launchDetached = [this](const QString& p, const QStringList& a) {
            launched << qMakePair(p, a);
            return true;
        };
        // The monitor's own pid; the guard test shows toggleSuspend refuses it.
        env.ownPid = 777;
        monitor = std::make_unique<ProcessMonitor>(env, false);
    }
    // Replaces the whole table, keeping the header and a trailing newline; earlier rows are
    // discarded.
    void rows(const QStringList& lines) { table = ("  PID  %CPU COMM\n" + lines.join('\n') + "\n").toUtf8(); }
    QList<qint32> pids() const {
        QList<qint32> out;
        for (const auto& p : monitor->topProcesses()) out << p.id;
        return out;
    }
};

// Rows with strictly falling CPU, so pid firstPid + i is the i-th busiest. For example,
// busyRows(3, 200) gives pids 200, 201 and 202 at 90.0, 89.0 and 88.0 running /usr/bin/tool0 to
// tool2.
QStringList busyRows(int count, int firstPid = 100) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString("%1 %2 /usr/bin/tool%3").arg(firstPid + i).arg(90.0 - i, 0, 'f', 1).arg(i);
    return out;
}

}  // namespace

TEST(ProcessMonitorTick, ListsTheEightBusiestPlusEveryFrozenProcess) {
    struct Case {
        const char* name;
        QStringList lines;
        QList<qint32> frozen;
        QList<qint32> expected;
    };
    QStringList forty = busyRows(40);
    // Lines dropped here: a row with no command, a non-numeric pid, a non-numeric CPU, a pid one
    // past the 32-bit maximum, and blank lines. That leaves 102 followed by the nine busy rows.
    QStringList messy = {"100 5.0", "abc 5.0 /bin/x", "101 high /bin/y", "2147483648 1.0 /bin/z",
                         "", "   ", "102 1.0 /bin/a"};
    messy << busyRows(9, 200);
    // Unfrozen rows are capped at the first eight valid ones in table order, not the eight highest
    // CPU values. In the bad-lines case, 102 at 1.0 is kept while 207 at 82.0 and 208 at 81.0 are
    // dropped. Frozen rows are added beyond that cap and keep their table position. With 102, 120
    // and 135 frozen, the eight unfrozen rows are 100–101 and 103–108, and 102, 120 and 135 appear
    // in place.
    const QList<Case> cases = {
        {"header only", {}, {}, {}},
        {"twelve rows, none frozen", busyRows(12), {}, {100, 101, 102, 103, 104, 105, 106, 107}},
        {"frozen fortieth", forty, {139}, {100, 101, 102, 103, 104, 105, 106, 107, 139}},
        {"two frozen far down, one inside the eight", forty, {102, 120, 135},
         {100, 101, 102, 103, 104, 105, 106, 107, 108, 120, 135}},
        {"bad lines are skipped and not counted", messy, {}, {102, 200, 201, 202, 203, 204, 205, 206}},
        {"signed pids parse", {"+42 1.0 /bin/a", "-7 1.0 /bin/b"}, {}, {42, -7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.rows(c.lines);
        // Marked alive so the pid is still in the suspended set after the tick prunes it.
        for (qint32 pid : c.frozen) {
            rig.alive.insert(pid);
            rig.monitor->toggleSuspend(pid);
        }
        rig.monitor->updateProcesses();
        EXPECT_EQ(rig.pids(), c.expected);
        for (const auto& p : rig.monitor->topProcesses()) EXPECT_EQ(p.isSuspended, c.frozen.contains(p.id)) << p.id;
        // Each successful tick appends one snapshot holding the listed rows and the CPU figure
        // from systemCpuUsage.
        ASSERT_EQ(rig.monitor->dvrSnapshots().size(), 1);
        EXPECT_EQ(rig.monitor->dvrSnapshots().first().topProcesses.size(), c.expected.size());
        EXPECT_EQ(rig.monitor->dvrSnapshots().first().cpuUsage, 37.5);
    }
}

TEST(ProcessMonitorTick, RowFieldsPathsAndBundleIcons) {
    Rig rig;
    // The executable path contains a run of three spaces. The row's fullPath collapses it to one,
    // the name is the last component, and the icon is looked up on the enclosing .app folder.
    const QString bundleExe = "/Applications/Some Tool.app/Contents/MacOS/Some   Tool";
    rig.files = {"/Applications/Some Tool.app", "/usr/bin/busy"};
    // kworker-ish has no slash and no file, so it gets no icon. The trailing slash in
    // /opt/app/bin/ leaves "bin" as the name.
    rig.rows({"10 150.5 " + bundleExe, "11 12.5 /usr/bin/busy", "12 0.0 kworker-ish", "13 1.0 /opt/app/bin/"});
    rig.monitor->updateProcesses();
    const auto& rows = rig.monitor->topProcesses();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].fullPath, "/Applications/Some Tool.app/Contents/MacOS/Some Tool");
    EXPECT_EQ(rows[0].name, "Some Tool");
    EXPECT_DOUBLE_EQ(rows[0].cpuUsage, 150.5);
    // Energy impact is 0.8 × CPU, so 150.5 gives 120.4.
    EXPECT_DOUBLE_EQ(rows[0].energyImpact, 150.5 * 0.8);
    EXPECT_TRUE(rows[0].hasIcon());
    EXPECT_EQ(rows[1].name, "busy");
    EXPECT_TRUE(rows[1].hasIcon());
    EXPECT_EQ(rows[2].name, "kworker-ish");
    EXPECT_FALSE(rows[2].hasIcon());
    EXPECT_EQ(rows[3].name, "bin");
    // Only paths that fileExists reports are passed to iconForFile, so neither kworker-ish nor
    // /opt/app/bin/ was looked up.
    EXPECT_EQ(rig.iconLookups, (QStringList{"/Applications/Some Tool.app", "/usr/bin/busy"}));

    // Found icons come from the cache; a missing one is looked for again.
    rig.iconLookups.clear();
    rig.monitor->updateProcesses();
    EXPECT_TRUE(rig.iconLookups.isEmpty());
    // Once the path exists, the next tick asks for its icon.
    rig.files.insert("/opt/app/bin/");
    rig.monitor->updateProcesses();
    EXPECT_EQ(rig.iconLookups, QStringList{"/opt/app/bin/"});
}

TEST(ProcessMonitorTick, DrainAccumulatesPerName) {
    // After setShared the shared slot owns the scripted source; the raw pointer is kept only to
    // script draws and read the last range asked for.
    auto* random = new test::ScriptedRandom();
    RandomSource::setShared(std::unique_ptr<RandomSource>(random));
    Rig rig;
    rig.rows({"10 50.0 /usr/bin/worker", "11 0.0 /opt/worker", "12 0.0 /usr/bin/idle"});
    // One draw per row in table order: 1.0 for pid 10, 0.5 for pid 11, 2.0 for pid 12.
    random->enqueue(1.0);
    random->enqueue(0.5);
    random->enqueue(2.0);
    QSignalSpy spy(rig.monitor.get(), &ProcessMonitor::batteryShameListChanged);
    rig.monitor->updateProcesses();
    // Each draw is requested over the range [0, 2].
    EXPECT_EQ(random->lastLow, 0.0);
    EXPECT_EQ(random->lastHigh, 2.0);
    const auto& rows = rig.monitor->topProcesses();
    // Each row adds (energy impact + draw) / 3600, where energy impact is 0.8 × CPU. Pid 10
    // therefore adds (0.8 × 50 + 1.0) / 3600.
    const double first = (40.0 + 1.0) / 3600.0;
    EXPECT_DOUBLE_EQ(rows[0].totalBatteryDrain, first);
    EXPECT_DOUBLE_EQ(rows[1].totalBatteryDrain, first + 0.5 / 3600.0);  // shares "worker"
    // batteryShameList is keyed by name, so both worker rows fold into one entry.
    EXPECT_DOUBLE_EQ(rig.monitor->batteryShameList().value("worker"), first + 0.5 / 3600.0);
    EXPECT_DOUBLE_EQ(rig.monitor->batteryShameList().value("idle"), 2.0 / 3600.0);
    EXPECT_GE(spy.count(), 1);
    RandomSource::setShared(nullptr);
}

TEST(ProcessMonitorTick, HistoryKeepsTheLatest120) {
    auto* clock = new ManualClock();
    Clock::setShared(std::unique_ptr<Clock>(clock));
    Rig rig;
    rig.rows({"10 1.0 /bin/a"});
    const QDateTime start = clock->now();
    // Tick i is stamped start + 2000·i ms. With 121 ticks (i = 0..120) the oldest, at i = 0, is
    // evicted, leaving 2000 ms through 240000 ms.
    for (int i = 0; i < 121; ++i) {
        rig.monitor->updateProcesses();
        clock->advanceMs(2000);
    }
    const auto& history = rig.monitor->dvrSnapshots();
    ASSERT_EQ(history.size(), 120);
    EXPECT_EQ(history.first().timestamp, start.addMSecs(2000));
    EXPECT_EQ(history.last().timestamp, start.addMSecs(2000 * 120));
    // Snapshot ids differ between entries.
    EXPECT_NE(history.first().id, history.last().id);
    Clock::setShared(nullptr);
}

TEST(ProcessMonitorTick, FailuresAndPauseChangeNothing) {
    struct Case {
        const char* name;
        bool paused;
        bool readFails;
        QByteArray table;
        int reads;
    };
    // reads counts table reads on the second tick. A paused monitor reads nothing, while a failed
    // read or an undecodable one is tried once and then dropped whole, valid row included.
    const QList<Case> cases = {
        {"paused", true, false, "H\n10 1.0 /bin/a\n", 0},
        {"table unreadable", false, true, "", 1},
        {"not UTF-8", false, false, "H\n10 1.0 /bin/\xff\xfe\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.rows({"10 1.0 /bin/a"});
        rig.monitor->updateProcesses();  // one good tick first
        rig.alive.clear();
        rig.monitor->toggleSuspend(55);  // would be pruned by a tick that ran
        rig.reads = 0;
        rig.table = c.table;
        rig.readFails = c.readFails;
        rig.monitor->setIsPaused(c.paused);
        QSignalSpy top(rig.monitor.get(), &ProcessMonitor::topProcessesChanged);
        QSignalSpy history(rig.monitor.get(), &ProcessMonitor::dvrSnapshotsChanged);
        rig.monitor->updateProcesses();
        // In every case nothing changes: no signal, still one snapshot, the old row list, and pid
        // 55 left unpruned.
        EXPECT_EQ(rig.reads, c.reads);
        EXPECT_EQ(top.count(), 0);
        EXPECT_EQ(history.count(), 0);
        EXPECT_EQ(rig.monitor->dvrSnapshots().size(), 1);
        EXPECT_EQ(rig.pids(), QList<qint32>{10});
        EXPECT_TRUE(rig.monitor->suspendedPids().contains(55));
    }
}

TEST(ProcessMonitorToggle, GuardFreezeResumeAndPruning) {
    Rig rig;
    // Pids below 2 and the monitor's ownPid, 777, are ignored without calling suspendProcess or
    // resumeProcess.
    for (qint32 pid : {0, 1, -1, -5, 777}) {
        rig.monitor->toggleSuspend(pid);
        EXPECT_TRUE(rig.monitor->suspendedPids().isEmpty()) << pid;
    }
    EXPECT_TRUE(rig.stopped.isEmpty());
    EXPECT_TRUE(rig.continued.isEmpty());

    QSignalSpy spy(rig.monitor.get(), &ProcessMonitor::suspendedPidsChanged);
    // toggleSuspend does not consult processExists: 4242 is not alive, yet the first call stops it
    // and the second resumes it, each emitting one change signal.
    rig.monitor->toggleSuspend(4242);
    EXPECT_EQ(rig.monitor->suspendedPids(), QSet<qint32>{4242});
    rig.monitor->toggleSuspend(4242);
    EXPECT_TRUE(rig.monitor->suspendedPids().isEmpty());
    EXPECT_EQ(rig.stopped, QList<qint32>{4242});
    EXPECT_EQ(rig.continued, QList<qint32>{4242});
    EXPECT_EQ(spy.count(), 2);

    // A frozen process that has gone leaves the set at the end of the next
    // tick; that tick's row still shows it frozen.
    rig.monitor->toggleSuspend(4242);
    rig.monitor->toggleSuspend(5000);
    rig.alive = {5000};
    rig.rows({"4242 0.0 /bin/gone", "5000 0.0 /bin/here"});
    rig.monitor->updateProcesses();
    EXPECT_EQ(rig.monitor->suspendedPids(), QSet<qint32>{5000});
    ASSERT_EQ(rig.monitor->topProcesses().size(), 2);
    EXPECT_TRUE(rig.monitor->topProcesses()[0].isSuspended);
}

TEST(ProcessMonitor, SetPriorityLaunchesRenice) {
    Rig rig;
    // Arguments run priority first, then -p and the pid.
    rig.monitor->setPriority(4242, -5);
    ASSERT_EQ(rig.launched.size(), 1);
    EXPECT_EQ(rig.launched[0].first, "/usr/bin/renice");
    EXPECT_EQ(rig.launched[0].second, (QStringList{"-5", "-p", "4242"}));
}

TEST(ProcessMonitor, LastPathComponent) {
    const QList<QPair<QString, QString>> cases = {
        {"/usr/bin/zsh", "zsh"}, {"zsh", "zsh"}, {"/a/b/", "b"}, {"/", "/"}, {"", ""}, {"a//b", "b"}};
    // Trailing slashes are ignored and repeated slashes count as one. A lone slash is returned as
    // is, and empty input gives empty output.
    for (const auto& c : cases) EXPECT_EQ(ProcessMonitor::lastPathComponent(c.first), c.second) << c.first.toStdString();
}
