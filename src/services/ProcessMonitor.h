#pragma once
// The live view of the busiest processes: every 2 seconds it reads the process
// table, keeps the eight busiest processes that are not frozen plus every
// frozen one still listed, attaches icons and battery-drain estimates, and
// appends a history snapshot (at most 120). Owns the freeze/resume toggle.
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/process_table.h"
#include "services/DVRSnapshot.h"
#include "services/ProcessInfoData.h"

namespace vigil {

class SerialWorker;

class ProcessMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<vigil::ProcessInfoData> topProcesses READ topProcesses NOTIFY topProcessesChanged)
    Q_PROPERTY(QSet<qint32> suspendedPids READ suspendedPids NOTIFY suspendedPidsChanged)
    Q_PROPERTY(QMap<QString, double> batteryShameList READ batteryShameList NOTIFY batteryShameListChanged)
    Q_PROPERTY(QList<vigil::DVRSnapshot> dvrSnapshots READ dvrSnapshots NOTIFY dvrSnapshotsChanged)
    Q_PROPERTY(bool isPaused READ isPaused WRITE setIsPaused NOTIFY isPausedChanged)
public:
    static constexpr int kTickMs = 2000;
    static constexpr int kMaxRows = 8;
    static constexpr int kMaxSnapshots = 120;

    // What the monitor needs of the machine; tests replace any part.
    struct Environment {
        std::function<ProcessTableRead()> readTable;           // the process table text
        std::function<bool(qint32)> processExists;             // signal 0 succeeds
        std::function<bool(const QString&)> fileExists;        // a file or folder at the path
        std::function<QIcon(const QString&)> iconForFile;      // icon of a file or bundle path
        std::function<double()> systemCpuUsage;                // overall load, percent
        std::function<void(qint32)> suspendProcess;            // SIGSTOP, not waited for
        std::function<void(qint32)> resumeProcess;             // SIGCONT, not waited for
        std::function<bool(const QString&, const QStringList&)> launchDetached;  // renice
        qint64 ownPid = 0;
        // Where the timer's table reads run; null reads on the calling thread.
        // The table is then parsed and published on the monitor's thread.
        std::shared_ptr<SerialWorker> worker;

        // The real machine: /proc, signal 0, desktop icons, the telemetry's load.
        static Environment system();
    };

    // The application's monitor: real environment, 2-second timer started.
    explicit ProcessMonitor(QObject* parent = nullptr);
    // A monitor on the given environment; the timer only when startTimer.
    ProcessMonitor(Environment environment, bool startTimer, QObject* parent = nullptr);

    const QList<ProcessInfoData>& topProcesses() const { return m_topProcesses; }
    const QSet<qint32>& suspendedPids() const { return m_suspendedPids; }
    const QMap<QString, double>& batteryShameList() const { return m_batteryShameList; }
    const QList<DVRSnapshot>& dvrSnapshots() const { return m_dvrSnapshots; }
    bool isPaused() const { return m_isPaused; }
    void setIsPaused(bool paused);

    // Schedules the repeating 2-second timer (the constructor already does).
    void startPolling();
    // One tick: read, parse, prune, publish, snapshot, all on the calling thread.
    void updateProcesses();
    // The timer's tick: with a worker the table is read there and the rest of
    // the tick runs on this thread when it is in; a tick that falls due while
    // a read is out is skipped.
    void requestUpdate();

    // Freezes a running process or resumes a frozen one. Ids below 2 and this
    // application's own id are refused.
    void toggleSuspend(qint32 pid);
    // Launches renice with (priority, "-p", pid) without waiting.
    void setPriority(qint32 pid, int priority);

    // Last path component of a path ("/a/b/" gives "b", "/" gives "/").
    static QString lastPathComponent(const QString& path);

signals:
    void topProcessesChanged();
    void suspendedPidsChanged();
    void batteryShameListChanged();
    void dvrSnapshotsChanged();
    void isPausedChanged();

private:
    QIcon iconFor(const QString& fullPath);
    void applyTable(const ProcessTableRead& read);
    bool m_readInFlight = false;

    Environment m_env;
    QList<ProcessInfoData> m_topProcesses;
    QSet<qint32> m_suspendedPids;
    QMap<QString, double> m_batteryShameList;
    QList<DVRSnapshot> m_dvrSnapshots;
    bool m_isPaused = false;
    QTimer* m_timer = nullptr;
    QHash<QString, QIcon> m_iconCache;  // by full path; never evicted
};

}  // namespace vigil
