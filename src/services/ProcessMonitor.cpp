/*
 * Implements the process monitor's ticks: the live machine hooks, the timer, and the parsing of
 * each process-table read into rows, drain totals, the frozen-id set and history snapshots. A tick
 * reaches applyTable in one of two ways: directly through updateProcesses, or, with a worker,
 * through requestUpdate, which reads on the worker and applies the result back on the monitor's
 * thread. Only applyTable publishes topProcesses, prunes suspendedPids and appends snapshots, and
 * toggleSuspend is the only other writer of suspendedPids. Icons are looked up by full path and
 * cached once found.
 */
#include "services/ProcessMonitor.h"

#include "core/sampling_stalls.h"
#include "core/serial_worker.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>
#include <limits>

#include "core/clock.h"
#include "core/console_line.h"
#include "core/random_source.h"
#include "platform/app_icons.h"
#include "platform/command_runner.h"
#include "platform/tool_paths.h"
#include "services/QuickActionsService.h"
#include "services/SystemStatsProvider.h"

namespace vigil {

namespace {

// Only space and tab separate fields, so a carriage return stays inside a field.
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Splits at runs of spaces and tabs, dropping empty pieces.
QList<QStringView> splitFields(QStringView line) {
    QList<QStringView> pieces;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && isBlank(line[i])) ++i;
        const qsizetype start = i;
        while (i < n && !isBlank(line[i])) ++i;
        // Checks for an empty run, which happens when the line ends in blanks and the outer loop
        // makes one more pass; for " a  b " the result is ["a", "b"].
        if (i > start) pieces.append(line.mid(start, i - start));
    }
    return pieces;
}

// A decimal signed 32-bit integer with an optional sign; nothing else.
bool parsePid(QStringView text, qint32* out) {
    // Accepts one leading sign and then only digits, so "12a", an empty field and a lone "-" all
    // fail.
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size()) return false;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        value = value * 10 + (c.unicode() - '0');
        // Stops long inputs before the accumulator can overflow. The bound is one above the int32
        // maximum so that -2147483648 still parses; the range check after negation then rejects
        // +2147483648.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1) return false;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max()) return false;
    *out = qint32(value);
    return true;
}

bool parsePercent(QStringView text, double* out) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok) return false;
    *out = v;
    return true;
}

}  // namespace

// The process table is owned through a shared pointer captured by readTable, so it lives as long
// as any copy of the environment does.
ProcessMonitor::Environment ProcessMonitor::Environment::system() {
    Environment env;
    auto table = std::make_shared<ProcProcessTable>();
    env.readTable = [table]() { return table->read(); };
    env.processExists = [](qint32 pid) { return processIsSignalable(pid); };
    env.fileExists = [](const QString& path) { return QFileInfo::exists(path); };
    env.iconForFile = [](const QString& path) { return AppIcons::iconForFile(path); };
    // Reading the load creates the shared telemetry provider when it does not exist yet.
    env.systemCpuUsage = []() { return SystemStatsProvider::shared().cpuUsage(); };
    env.suspendProcess = [](qint32 pid) { QuickActionsService::suspendProcess(pid); };
    env.resumeProcess = [](qint32 pid) { QuickActionsService::resumeProcess(pid); };
    env.launchDetached = [](const QString& program, const QStringList& args) {
        return CommandRunner::shared().launchDetached(program, args);
    };
    // toggleSuspend compares against this id to refuse acting on the application itself.
    env.ownPid = QCoreApplication::applicationPid();
    env.worker = std::make_shared<SerialWorker>(QStringLiteral("process table"));
    return env;
}

ProcessMonitor::ProcessMonitor(QObject* parent) : ProcessMonitor(Environment::system(), true, parent) {}

ProcessMonitor::ProcessMonitor(Environment environment, bool startTimer, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    // Registering the row, list and snapshot types lets them travel inside QVariants, which the
    // list properties rely on.
    qRegisterMetaType<vigil::ProcessInfoData>();
    qRegisterMetaType<QList<vigil::ProcessInfoData>>();
    qRegisterMetaType<vigil::DVRSnapshot>();
    qRegisterMetaType<QList<vigil::DVRSnapshot>>();
    // With startTimer false, nothing polls until startPolling is called.
    if (startTimer) startPolling();
}

void ProcessMonitor::setIsPaused(bool paused) {
    // An equal assignment is dropped, so isPausedChanged fires only on a real change.
    if (m_isPaused == paused) return;
    m_isPaused = paused;
    emit isPausedChanged();
}

void ProcessMonitor::startPolling() {
    // The timer is created and connected once, and later calls only restart it, so calling twice
    // never connects the tick twice.
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(kTickMs);
        connect(m_timer, &QTimer::timeout, this, &ProcessMonitor::requestUpdate);
    }
    m_timer->start();
}

QString ProcessMonitor::lastPathComponent(const QString& path) {
    // For "/a/b/" the trailing slash is trimmed (end 4), the last slash before it is at 2, and
    // mid(3, 1) gives "b"; "//" trims down to "/"; a path without slashes comes back whole.
    if (path.isEmpty()) return path;
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == QLatin1Char('/')) --end;
    if (end == 1 && path[0] == QLatin1Char('/')) return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QIcon ProcessMonitor::iconFor(const QString& fullPath) {
    // Only found icons are cached, so a path without an icon is looked up again on every tick.
    const auto cached = m_iconCache.constFind(fullPath);
    if (cached != m_iconCache.constEnd()) return cached.value();
    QIcon icon;
    // Anything inside a bundle takes the bundle's icon: for "/X/Foo.app/Contents/MacOS/Foo" the
    // cut at index + 4 gives "/X/Foo.app". If there is no bundle, or the bundle has no icon, the
    // executable's own file is tried when it exists.
    const qsizetype app = fullPath.indexOf(QStringLiteral(".app"));
    if (app >= 0 && m_env.iconForFile) icon = m_env.iconForFile(fullPath.left(app + 4));
    if (icon.isNull() && m_env.fileExists && m_env.fileExists(fullPath) && m_env.iconForFile)
        icon = m_env.iconForFile(fullPath);
    if (!icon.isNull()) m_iconCache.insert(fullPath, icon);
    return icon;
}

void ProcessMonitor::requestUpdate() {
    // With no worker the whole tick runs here at once and the in-flight flag is not used.
    if (!m_env.worker) {
        updateProcesses();
        return;
    }
    // A tick that is paused, already busy or has no table hook is dropped rather than queued, so
    // at most one read is ever outstanding.
    if (m_isPaused || m_readInFlight || !m_env.readTable) return;
    m_readInFlight = true;
    // The first function runs on the worker. The second runs back on this object's thread with its
    // result: it clears the flag and applies the read unless a pause began while the read was out.
    m_env.worker->post(this, [read = m_env.readTable] { return read(); }, [this](const ProcessTableRead& read) {
        m_readInFlight = false;
        SamplingStalls::Scope measured;
        if (!m_isPaused) applyTable(read);
    });
}

void ProcessMonitor::updateProcesses() {
    if (m_isPaused) return;
    applyTable(m_env.readTable ? m_env.readTable() : ProcessTableRead{});
}

void ProcessMonitor::applyTable(const ProcessTableRead& read) {
    // A failed read publishes nothing: the rows, the frozen set and the snapshots keep their
    // previous values.
    if (!read.ok) {
        consoleLine(QStringLiteral("Failed to run ps: ") + read.error);
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(read.text);
    // Text that is not valid UTF-8 drops the whole tick without a console line, again with nothing
    // published and no snapshot.
    if (decoder.hasError()) return;

    QList<ProcessInfoData> rows;
    bool drainChanged = false;
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    if (lines.size() >= 2) {
        int count = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QStringView> pieces = splitFields(lines[i]);
            // A row needs an id, a percentage and at least one word of command; other lines are
            // skipped.
            if (pieces.size() < 3) continue;
            qint32 pid = 0;
            double cpu = 0;
            if (!parsePid(pieces[0], &pid) || !parsePercent(pieces[1], &cpu)) continue;
            const bool suspended = m_suspendedPids.contains(pid);
            // The cap counts only rows that are not frozen. After eight of those, later unfrozen
            // rows are skipped but frozen ones are still kept, so the list can hold more than
            // eight. The kept rows are the first ones in the table's order.
            if (count >= kMaxRows && !suspended) continue;

            QStringList rest;
            rest.reserve(pieces.size() - 2);
            for (qsizetype k = 2; k < pieces.size(); ++k) rest << pieces[k].toString();
            ProcessInfoData row;
            row.id = pid;
            // The command words are rejoined with single spaces, so a run of spaces inside a path
            // collapses to one.
            row.fullPath = rest.join(QLatin1Char(' ')).trimmed();
            row.name = lastPathComponent(row.fullPath);
            row.cpuUsage = cpu;
            row.energyImpact = cpu * 0.8;
            row.icon = iconFor(row.fullPath);
            row.isSuspended = suspended;

            // Each row adds (energyImpact + r) / 3600 to its name's total, with r drawn uniformly
            // from 0 to 2. For example, 50% CPU gives energyImpact 40, and with r = 1 the row adds
            // 41/3600 ≈ 0.0114. Rows sharing a name share one total, and entries are never
            // removed.
            const double r = RandomSource::shared().uniform(0.0, 2.0);
            double& drain = m_batteryShameList[row.name];
            drain += (row.energyImpact + r) / 3600.0;
            row.totalBatteryDrain = drain;
            // Set by any accepted row, so the drain signal fires on every tick that lists at least
            // one process.
            drainChanged = true;

            rows.append(std::move(row));
            if (!suspended) ++count;
        }
    }
    if (drainChanged) emit batteryShameListChanged();

    QSet<qint32> surviving;
    // Frozen ids whose process no longer exists are dropped; without a processExists hook every id
    // is dropped.
    for (qint32 pid : std::as_const(m_suspendedPids))
        if (m_env.processExists && m_env.processExists(pid)) surviving.insert(pid);
    if (surviving != m_suspendedPids) {
        m_suspendedPids = surviving;
        emit suspendedPidsChanged();
    }

    // The list is replaced and announced on every applied tick, whether or not it changed.
    m_topProcesses = rows;
    emit topProcessesChanged();

    DVRSnapshot snapshot;
    snapshot.id = QUuid::createUuid();
    snapshot.timestamp = Clock::shared().now();
    snapshot.topProcesses = rows;
    // Each snapshot copies the rows and the overall load at publish time; once more than 120 are
    // held, the oldest are removed first.
    snapshot.cpuUsage = m_env.systemCpuUsage ? m_env.systemCpuUsage() : 0.0;
    m_dvrSnapshots.append(std::move(snapshot));
    while (m_dvrSnapshots.size() > kMaxSnapshots) m_dvrSnapshots.removeFirst();
    emit dvrSnapshotsChanged();
}

void ProcessMonitor::toggleSuspend(qint32 pid) {
    // The check comes before any state changes and refuses ids 0 and 1, negative ids and this
    // application's own id.
    if (pid < 2 || qint64(pid) == m_env.ownPid) {
        consoleLine(QStringLiteral("Cannot suspend critical system process or self (PID %1)").arg(pid));
        return;
    }
    // The set is updated and announced before the signal is sent, and the signal's outcome is not
    // checked. A later tick drops the id only once its process is gone.
    if (!m_suspendedPids.contains(pid)) {
        m_suspendedPids.insert(pid);
        emit suspendedPidsChanged();
        if (m_env.suspendProcess) m_env.suspendProcess(pid);
    } else {
        m_suspendedPids.remove(pid);
        emit suspendedPidsChanged();
        if (m_env.resumeProcess) m_env.resumeProcess(pid);
    }
}

void ProcessMonitor::setPriority(qint32 pid, int priority) {
    const QString program = ToolPaths::shared().path(Tools::Renice);
    // Success means only that renice was launched; its exit status is not read.
    const bool launched = m_env.launchDetached &&
                          m_env.launchDetached(program, {QString::number(priority), QStringLiteral("-p"),
                                                         QString::number(pid)});
    if (launched)
        consoleLine(QStringLiteral("Reniced process %1 to %2").arg(pid).arg(priority));
    else
        consoleLine(QStringLiteral("Failed to renice process: could not launch %1").arg(program));
}

}  // namespace vigil
