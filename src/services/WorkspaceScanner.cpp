/*
 * Implements the scanner's static scans and actions on process-wide state kept behind three
 * mutexes: a per-tool pause table, the container tool's last fallback run, and an optional socket
 * table. Per-cycle listing tools go through runListingTool, which skips a tool paused after a
 * time-out and pauses one that times out. The container list asks the engine first and falls back
 * to the rate-limited tool only when its socket is unusable. Each action checks a guard first and
 * returns Refused, launching nothing, when it fails.
 */
#include "services/WorkspaceScanner.h"

#include <QHash>
#include <QMutex>

#include "core/clock.h"
#include "core/workspace_parsers.h"
#include "platform/command_runner.h"
#include "platform/container_engine.h"
#include "platform/model_cache_walk.h"
#include "platform/process_signals.h"
#include "platform/socket_table.h"
#include "platform/tool_paths.h"

namespace vigil {

namespace {
QMutex g_socketTableMutex;
std::shared_ptr<TcpSocketTable> g_socketTable;  // guarded by g_socketTableMutex
QMutex g_pauseMutex;
// A tool counts as paused while the monotonic time is below its entry; expired entries are never
// removed, they just stop matching, and only resetHungToolPauses clears them.
QHash<QString, qint64> g_pausedUntilMs;  // tool -> monotonic time
QMutex g_fallbackMutex;
// Holds when the last fallback run started, so the period counts from its start, not from when the
// tool returned.
std::optional<qint64> g_lastFallbackMs;               // guarded by g_fallbackMutex
QList<workspace::ContainerLine> g_lastFallbackLines;  // what that run listed

// A tool with no entry is not paused. Example: paused until 40000, at 39999 it is paused, at 40000
// it may run again.
bool isPausedTool(const QString& tool) {
    const qint64 now = Clock::shared().monotonicMs();
    QMutexLocker lock(&g_pauseMutex);
    auto it = g_pausedUntilMs.constFind(tool);
    return it != g_pausedUntilMs.constEnd() && now < it.value();
}

// Runs a per-cycle listing tool unless it hung recently; a time-out pauses it.
CommandResult runListingTool(const QString& tool, const QStringList& arguments, int timeoutMs) {
    // No process is launched; the result carries only this error string.
    if (isPausedTool(tool)) {
        CommandResult skipped;
        skipped.errorString = QStringLiteral("paused after a time-out");
        return skipped;
    }
    CommandResult r = CommandRunner::shared().run(ToolPaths::shared().path(tool), arguments, timeoutMs);
    if (r.timedOut) {
        QMutexLocker lock(&g_pauseMutex);
        // Example: a time-out noticed at 5000 pauses the tool until 35000; a later time-out
        // overwrites the entry.
        g_pausedUntilMs.insert(tool, Clock::shared().monotonicMs() + WorkspaceScanner::kHungToolPauseMs);
    }
    return r;
}
}  // namespace

void WorkspaceScanner::resetHungToolPauses() {
    {
        QMutexLocker lock(&g_pauseMutex);
        g_pausedUntilMs.clear();
    }
    QMutexLocker lock(&g_fallbackMutex);
    g_lastFallbackMs.reset();
    g_lastFallbackLines.clear();
}

namespace {
QList<workspace::ContainerLine> containersFromTool() {
    const CommandResult r = runListingTool(
        Tools::Docker, {QStringLiteral("ps"), QStringLiteral("--format"), QStringLiteral("{{.ID}}|{{.Names}}|{{.Ports}}")},
        WorkspaceScanner::kContainerListTimeoutMs);
    // A tool that did not start or timed out yields an empty list, never a partial parse; a
    // nonzero exit is still parsed.
    if (!r.started || r.timedOut) return {};
    return workspace::parseContainerList(r.standardOutput);
}

// The container tool, at most once per period; in between, what it listed last.
QList<workspace::ContainerLine> containersFromToolSparingly() {
    // A tool that hung recently is neither started nor counted as a run.
    if (isPausedTool(Tools::Docker)) return {};
    // The lock stays held across the tool run, so concurrent callers wait for that one run and
    // then get its lines instead of starting their own. runListingTool takes g_pauseMutex inside
    // this lock, so nothing may take g_fallbackMutex while holding g_pauseMutex.
    QMutexLocker lock(&g_fallbackMutex);
    const qint64 now = Clock::shared().monotonicMs();
    // Example: last run at 1000 with a 10000 ms period returns the cached lines until 10999 and
    // runs again at 11000. A failed or timed-out run still counts and caches an empty list.
    if (g_lastFallbackMs && now - *g_lastFallbackMs < WorkspaceScanner::kContainerFallbackPeriodMs)
        return g_lastFallbackLines;
    g_lastFallbackMs = now;
    g_lastFallbackLines = containersFromTool();
    return g_lastFallbackLines;
}
}  // namespace

QList<VectorDatabaseInfo> WorkspaceScanner::listVectorDatabases() {
    QList<workspace::ContainerLine> lines;
    const ContainerEngineReply reply = ContainerEngine::shared().listContainers();
    switch (reply.outcome) {
    case ContainerEngineReply::Outcome::Answered:
        // Any status other than 200 leaves the list empty, with no fallback to the tool.
        if (reply.httpStatus == 200) lines = workspace::parseContainerJson(reply.body);
        break;
    case ContainerEngineReply::Outcome::Unusable:
        // The engine is there but this user may not use its socket: the tool
        // may still reach it another way (a group, a context, sudo rules).
        lines = containersFromToolSparingly();
        break;
    case ContainerEngineReply::Outcome::NoEngine:
    case ContainerEngineReply::Outcome::Failed:
        break;  // no engine to ask: nothing is started
    }
    QList<VectorDatabaseInfo> found;
    for (const workspace::ContainerLine& line : lines) {
        // Containers whose name vectorDatabasePort does not recognise are skipped; the rest keep
        // the engine's order.
        const std::optional<qint64> port = workspace::vectorDatabasePort(line.name);
        if (!port) continue;
        // The size and state are fixed text, not measured from the container.
        found.append({line.name, *port, QStringLiteral("128 MB"), line.id, QStringLiteral("Running")});
    }
    return found;
}

// Swapped under the same lock the port scan holds while reading, so a scan in progress finishes
// with the old table first.
void WorkspaceScanner::useSocketTable(std::shared_ptr<TcpSocketTable> table) {
    QMutexLocker lock(&g_socketTableMutex);
    g_socketTable = std::move(table);
}

QList<LocalPortInfo> WorkspaceScanner::listListeningPorts() {
    {
        QMutexLocker lock(&g_socketTableMutex);
        if (g_socketTable) {
            // With no readable table the scope ends and the lock is released before lsof runs, so
            // the tool never runs under g_socketTableMutex.
            if (const std::optional<QByteArray> table = g_socketTable->readAsToolTable(TcpState::Listen)) {
                QList<LocalPortInfo> ports;
                for (const workspace::ListeningSocket& s : workspace::parseListeningPorts(*table))
                    ports.append({s.port, s.command, s.pid});
                return ports;
            }
        }
    }
    // Both sources go through the same parser, so the records match whichever one answered.
    const CommandResult r = runListingTool(Tools::Lsof, {QStringLiteral("-i"), QStringLiteral("-P"), QStringLiteral("-n")},
                                           kListeningPortsTimeoutMs);
    QList<LocalPortInfo> ports;
    if (!r.started || r.timedOut) return ports;
    for (const workspace::ListeningSocket& s : workspace::parseListeningPorts(r.standardOutput))
        ports.append({s.port, s.command, s.pid});
    return ports;
}

QList<ModelCacheFile> WorkspaceScanner::listModelFiles(const QString& home) {
    QList<ModelCacheFile> files;
    if (home.isEmpty()) return files;
    for (const ModelCacheEntry& e : ModelCacheWalk::scan(home)) files.append({e.name, e.size, e.path, e.type});
    return files;
}

WorkspaceScanner::Outcome WorkspaceScanner::stopContainer(const QString& containerId) {
    // The ID is checked before anything is launched.
    if (!workspace::isContainerId(containerId)) return Outcome::Refused;
    const CommandResult r = CommandRunner::shared().run(ToolPaths::shared().path(Tools::Docker),
                                                        {QStringLiteral("stop"), containerId}, kContainerStopTimeoutMs);
    // Done only means docker started; its exit status is not examined.
    return r.started ? Outcome::Done : Outcome::NotStarted;
}

WorkspaceScanner::Outcome WorkspaceScanner::pauseContainer(const QString& containerId) {
    if (!workspace::isContainerId(containerId)) return Outcome::Refused;
    // Detached: only whether the launch succeeded is known.
    const bool started =
        CommandRunner::shared().launchDetached(ToolPaths::shared().path(Tools::Docker), {QStringLiteral("pause"), containerId});
    return started ? Outcome::Done : Outcome::NotStarted;
}

WorkspaceScanner::Outcome WorkspaceScanner::killProcess(qint32 pid, bool wait) {
    if (isProtectedPid(pid)) return Outcome::Refused;
    const QString kill = ToolPaths::shared().path(Tools::Kill);
    const QStringList args{QStringLiteral("-9"), QString::number(pid)};
    // Without wait the kill is detached and only its launch is checked.
    if (!wait) return CommandRunner::shared().launchDetached(kill, args) ? Outcome::Done : Outcome::NotStarted;
    const CommandResult r = CommandRunner::shared().run(kill, args, kKillTimeoutMs);
    return r.started ? Outcome::Done : Outcome::NotStarted;
}

WorkspaceScanner::Outcome WorkspaceScanner::deleteModelFile(const QString& home, const QString& path) {
    if (!ModelCacheWalk::isDeletableCacheItem(home, path)) return Outcome::Refused;
    // The unlink result is ignored, so Done is returned even when the file stays.
    ModelCacheWalk::unlinkItem(path);  // a failure shows at the rescan
    return Outcome::Done;
}

// The inverse of signalTargetAllowed: any pid it rejects is protected.
bool WorkspaceScanner::isProtectedPid(qint32 pid) { return !signalTargetAllowed(pid); }

}  // namespace vigil
