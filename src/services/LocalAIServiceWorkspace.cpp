// LocalAIService: workspace scans, their actions and the automatic suspend
// policies. The tools run through WorkspaceScanner and AutoSuspendPolicies.
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>
#include <QPointer>

#include <algorithm>
#include <memory>

#include "core/main_thread.h"
#include "platform/port_listeners.h"
#include "services/AutoSuspendPolicies.h"
#include "services/LocalAIService.h"
#include "services/SystemStatsProvider.h"
#include "services/WorkspaceScanner.h"

namespace vigil {

namespace {
// True when an entry matching pred came from a real scan (not the samples).
template <typename Record, typename Pred>
bool anyReal(const QList<Record>& list, Pred match) {
    for (const Record& r : list)
        if (match(r) && !r.isSample) return true;
    return false;
}

template <typename Record, typename Pred>
QList<Record> without(const QList<Record>& list, Pred drop) {
    QList<Record> kept;
    for (const Record& r : list)
        if (!drop(r)) kept.append(r);
    return kept;
}

void finish(const std::function<void()>& done) {
    if (done) done();
}
}  // namespace

// Unloads models one after the other; each step is kept alive by the
// completion of the eject before it.
struct LocalAIService::EjectChain : std::enable_shared_from_this<LocalAIService::EjectChain> {
    QPointer<LocalAIService> service;
    QStringList names;
    qsizetype next = 0;

    void step() {
        if (!service || next >= names.size()) return;
        const QString name = names.at(next++);
        auto self = shared_from_this();
        service->ejectModel(name, [self] { self->step(); });
    }
};

// ---------------------------------------------------------------- scans

void LocalAIService::scanVectorDatabases(std::function<void()> done) {
    // Runs whatever the demo flag; with no container found the list shows the
    // two samples, which no action ever sends to the container tool. The
    // engine is asked on a worker so that a slow one never holds the screens.
    auto* watcher = new QFutureWatcher<QList<VectorDatabaseInfo>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done = std::move(done)] {
        const QList<VectorDatabaseInfo> found = watcher->result();
        watcher->deleteLater();
        setActiveVectorDBs(found.isEmpty() ? SampleData::vectorDatabases() : found);
        finish(done);
    });
    watcher->setFuture(QtConcurrent::run([] { return WorkspaceScanner::listVectorDatabases(); }));
}

void LocalAIService::scanOrphanedCompanions() {
    if (m_demoMode) {
        if (m_orphanedAICompanions.isEmpty()) setOrphanedAICompanions(SampleData::companions());
        return;
    }
    // No process is examined: outside demo mode there is nothing to list.
    setOrphanedAICompanions({});
}

void LocalAIService::scanLocalPorts() {
    if (m_demoMode) {
        if (m_activeLocalPorts.isEmpty()) setActiveLocalPorts(SampleData::ports());
        return;
    }
    setActiveLocalPorts(WorkspaceScanner::listListeningPorts());
}

void LocalAIService::scanModelCache() {
    if (m_demoMode) {
        if (m_cachedModelFiles.isEmpty()) setCachedModelFiles(SampleData::modelFiles());
        return;
    }
    setCachedModelFiles(WorkspaceScanner::listModelFiles(QDir::homePath()));
}

// ---------------------------------------------------------------- actions

void LocalAIService::stopVectorDatabase(const QString& containerId, std::function<void()> done) {
    auto dropEntries = [this, containerId] {
        setActiveVectorDBs(without(m_activeVectorDBs,
                                   [&](const VectorDatabaseInfo& db) { return db.containerId == containerId; }));
    };
    const bool real = anyReal(m_activeVectorDBs, [&](const VectorDatabaseInfo& db) { return db.containerId == containerId; });
    if (m_demoMode || !real) {
        // Demo mode, or a sample row: only the list changes.
        dropEntries();
        finish(done);
        return;
    }
    // docker stop can take as long as the container needs to end: it runs off
    // the main thread, and the rescan comes back to it.
    auto* watcher = new QFutureWatcher<WorkspaceScanner::Outcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, dropEntries, done] {
        const WorkspaceScanner::Outcome outcome = watcher->result();
        watcher->deleteLater();
        if (outcome == WorkspaceScanner::Outcome::Done) {
            scanVectorDatabases(done);
            return;
        }
        dropEntries();
        finish(done);
    });
    watcher->setFuture(QtConcurrent::run([containerId] { return WorkspaceScanner::stopContainer(containerId); }));
}

void LocalAIService::purgeOrphanedCompanions(std::function<void()> done) {
    QPointer<LocalAIService> self(this);
    runAfter(1500, this, [self, done] {
        if (!self) return;
        if (!self->m_demoMode) {
            // Sample rows are never signalled (and no scan lists real ones).
            for (const OrphanedCompanionInfo& c : std::as_const(self->m_orphanedAICompanions))
                if (!c.isSample) WorkspaceScanner::killProcess(c.pid, false);
        }
        self->setOrphanedAICompanions({});
        finish(done);
    });
}

void LocalAIService::killProcessOnPort(qint32 pid, std::function<void()> done) {
    if (WorkspaceScanner::isProtectedPid(pid)) {
        // Our own listener (the proxy) and pids below 2 are never killed; like
        // a kill that cannot start, the refusal changes nothing and says nothing.
        finish(done);
        return;
    }
    auto samePid = [pid](const LocalPortInfo& p) { return p.pid == pid; };
    if (m_demoMode || !anyReal(m_activeLocalPorts, samePid)) {
        // Demo mode or a sample row: only the list changes. Outside demo mode
        // a pid that no listed port has (any more) is not signalled.
        if (m_demoMode || std::any_of(m_activeLocalPorts.cbegin(), m_activeLocalPorts.cend(), samePid))
            setActiveLocalPorts(without(m_activeLocalPorts, samePid));
        finish(done);
        return;
    }
    // Just before the signal: that pid must still listen on one of the ports
    // listed for it, otherwise it is not the process the row showed.
    const ListenerCheck listens =
        m_listenerCheck ? m_listenerCheck : [](qint32 p, qint64 port) { return processListensOnPort(p, port); };
    const bool stillListening = std::any_of(m_activeLocalPorts.cbegin(), m_activeLocalPorts.cend(),
                                            [&](const LocalPortInfo& p) {
                                                return !p.isSample && p.pid == pid && listens(pid, p.port);
                                            });
    if (!stillListening) {
        finish(done);
        return;
    }
    if (WorkspaceScanner::killProcess(pid, true) == WorkspaceScanner::Outcome::Done) scanLocalPorts();
    finish(done);
}

void LocalAIService::purgeModelCacheFile(const QString& path, std::function<void()> done) {
    auto samePath = [&path](const ModelCacheFile& f) { return f.path == path; };
    const bool real = anyReal(m_cachedModelFiles, samePath);
    if (m_demoMode || (!real && std::any_of(m_cachedModelFiles.cbegin(), m_cachedModelFiles.cend(), samePath))) {
        setCachedModelFiles(without(m_cachedModelFiles, samePath));
        finish(done);
        return;
    }
    // Only a file of the current real list, strictly inside a cache root, is
    // unlinked; a refused or failed delete shows again at the rescan.
    if (real) WorkspaceScanner::deleteModelFile(QDir::homePath(), path);
    scanModelCache();
    finish(done);
}

// ---------------------------------------------------------------- policies

QList<qint32> LocalAIService::getPIDs(const QStringList& names) const { return AutoSuspendPolicies::pidsFor(names); }

void LocalAIService::suspendProcess(qint32 pid) {
    QString error;
    if (!AutoSuspendPolicies::freeze(pid, &error)) {
        AutoSuspendPolicies::printLine(QStringLiteral("Failed to suspend process %1: %2").arg(pid).arg(error));
        return;
    }
    QList<qint32> pids = m_suspendedPIDs;
    pids.append(pid);
    setSuspendedPIDs(pids);
}

void LocalAIService::resumeSuspendedProcesses() {
    for (qint32 pid : m_suspendedPIDs) AutoSuspendPolicies::thaw(pid);
    setSuspendedPIDs({});
}

void LocalAIService::checkAndApplyAutoSuspend() {
    // Acts on real processes with demo mode on as well.
    if (!compileAutoSuspendEnabled()) {
        if (!m_suspendedPIDs.isEmpty()) resumeSuspendedProcesses();
        return;
    }
    QString error;
    switch (AutoSuspendPolicies::checkBuildTools(&error)) {
    case AutoSuspendPolicies::BuildCheck::Failed:
        AutoSuspendPolicies::printLine(QStringLiteral("Failed to run pgrep: ") + error);
        return;
    case AutoSuspendPolicies::BuildCheck::NotRunning:
        if (!m_suspendedPIDs.isEmpty()) resumeSuspendedProcesses();
        return;
    case AutoSuspendPolicies::BuildCheck::Running:
        if (!m_suspendedPIDs.isEmpty()) return;  // frozen once per build
        for (qint32 pid : getPIDs(AutoSuspendPolicies::modelServerNames())) suspendProcess(pid);
        return;
    }
}

void LocalAIService::applyBatteryShieldMode() {
    if (!batteryShieldEnabled()) return;
    const bool onBattery = m_onBattery ? m_onBattery() : SystemStatsProvider::shared().isUnplugged();
    if (!onBattery) return;

    if (!m_activeModels.isEmpty()) {
        // Unloads one model after the other, from the list as it stands when
        // the task begins; the cycle does not wait for it.
        runOnMain([this] {
            QStringList names;
            for (const LocalAIModel& m : m_activeModels) names.append(m.name);
            auto chain = std::make_shared<EjectChain>();
            chain->service = this;
            chain->names = names;
            chain->step();
        }, this);
    }

    const bool demo = m_demoMode;
    for (qsizetype i = 0; i < m_activeVectorDBs.size(); ++i) {
        // Copied before the status change: its observers run inside the setter.
        const VectorDatabaseInfo db = m_activeVectorDBs[i];
        if (db.status == VectorDatabaseStatus::Running)
            setVectorDatabaseStatus(i, VectorDatabaseStatus::SuspendedByBatteryShield);
        // Sample rows are never sent to the container tool.
        if (!demo && !db.isSample) WorkspaceScanner::pauseContainer(db.containerId);
    }

    if (vmAutoSleepEnabled() && !demo) AutoSuspendPolicies::stopVirtualMachine();
}

void LocalAIService::stopColimaVM() {
    if (m_demoMode) return;
    AutoSuspendPolicies::stopVirtualMachine();
}

}  // namespace vigil
