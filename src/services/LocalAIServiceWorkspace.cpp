// LocalAIService: workspace scans, their actions and the automatic suspend
// policies. The tools run through WorkspaceScanner and AutoSuspendPolicies.
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>
#include <QPointer>

#include <memory>

#include "core/main_thread.h"
#include "services/AutoSuspendPolicies.h"
#include "services/LocalAIService.h"
#include "services/SystemStatsProvider.h"
#include "services/WorkspaceScanner.h"

namespace vigil {

namespace {
const QString kRunning = QStringLiteral("Running");
const QString kShielded = QStringLiteral("Suspended (Battery Shield)");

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

void LocalAIService::scanVectorDatabases() {
    // Runs whatever the demo flag; with no container found the list shows the
    // two samples, which no action ever sends to the container tool.
    const QList<VectorDatabaseInfo> found = WorkspaceScanner::listVectorDatabases();
    m_realContainerIds.clear();
    for (const VectorDatabaseInfo& db : found) m_realContainerIds.insert(db.containerId);
    setActiveVectorDBs(found.isEmpty() ? WorkspaceScanner::sampleContainers() : found);
}

void LocalAIService::scanOrphanedCompanions() {
    if (demoMode()) {
        if (m_orphanedAICompanions.isEmpty()) setOrphanedAICompanions(WorkspaceScanner::sampleCompanions());
        return;
    }
    // No process is examined: outside demo mode there is nothing to list.
    setOrphanedAICompanions({});
}

void LocalAIService::scanLocalPorts() {
    if (demoMode()) {
        if (m_activeLocalPorts.isEmpty()) setActiveLocalPorts(WorkspaceScanner::samplePorts());
        return;
    }
    const QList<LocalPortInfo> ports = WorkspaceScanner::listListeningPorts();
    m_realPortPids.clear();
    for (const LocalPortInfo& p : ports) m_realPortPids.insert(p.pid);
    setActiveLocalPorts(ports);
}

void LocalAIService::scanModelCache() {
    if (demoMode()) {
        if (m_cachedModelFiles.isEmpty()) setCachedModelFiles(WorkspaceScanner::sampleModelFiles());
        return;
    }
    const QList<ModelCacheFile> files = WorkspaceScanner::listModelFiles(QDir::homePath());
    m_realModelPaths.clear();
    for (const ModelCacheFile& f : files) m_realModelPaths.insert(f.path);
    setCachedModelFiles(files);
}

// ---------------------------------------------------------------- actions

void LocalAIService::stopVectorDatabase(const QString& containerId, std::function<void()> done) {
    auto dropEntries = [this, containerId] {
        setActiveVectorDBs(without(m_activeVectorDBs,
                                   [&](const VectorDatabaseInfo& db) { return db.containerId == containerId; }));
    };
    bool listed = false;
    for (const VectorDatabaseInfo& db : m_activeVectorDBs) listed = listed || db.containerId == containerId;
    if (demoMode() || !listed || !m_realContainerIds.contains(containerId)) {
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
        if (outcome == WorkspaceScanner::Outcome::Done)
            scanVectorDatabases();
        else
            dropEntries();
        finish(done);
    });
    watcher->setFuture(QtConcurrent::run([containerId] { return WorkspaceScanner::stopContainer(containerId); }));
}

void LocalAIService::purgeOrphanedCompanions(std::function<void()> done) {
    runAfter(1500, this, [this, done] {
        // The companion rows are only ever the demo samples (no scan finds
        // real ones), so no process is signalled; the list is emptied.
        setOrphanedAICompanions({});
        finish(done);
    });
}

void LocalAIService::killProcessOnPort(qint32 pid, std::function<void()> done) {
    bool listed = false;
    for (const LocalPortInfo& p : m_activeLocalPorts) listed = listed || p.pid == pid;
    if (WorkspaceScanner::isProtectedPid(pid)) {
        // Our own listener (the proxy) and pids below 2 are never killed.
        AutoSuspendPolicies::printLine(
            QStringLiteral("Cannot kill critical system process or self (PID %1)").arg(pid));
        finish(done);
        return;
    }
    if (demoMode() || (listed && !m_realPortPids.contains(pid))) {
        setActiveLocalPorts(without(m_activeLocalPorts, [pid](const LocalPortInfo& p) { return p.pid == pid; }));
        finish(done);
        return;
    }
    if (!listed) {
        // Not (or no longer) listening: nothing to kill.
        finish(done);
        return;
    }
    if (WorkspaceScanner::killProcess(pid, true) == WorkspaceScanner::Outcome::Done) scanLocalPorts();
    finish(done);
}

void LocalAIService::purgeModelCacheFile(const QString& path, std::function<void()> done) {
    bool listed = false;
    for (const ModelCacheFile& f : m_cachedModelFiles) listed = listed || f.path == path;
    if (demoMode() || (listed && !m_realModelPaths.contains(path))) {
        setCachedModelFiles(without(m_cachedModelFiles, [&](const ModelCacheFile& f) { return f.path == path; }));
        finish(done);
        return;
    }
    // Only a file of the current real list, inside a cache root, is unlinked;
    // a refused or failed delete shows again at the rescan.
    if (listed) WorkspaceScanner::deleteModelFile(QDir::homePath(), path);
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

    const bool demo = demoMode();
    for (qsizetype i = 0; i < m_activeVectorDBs.size(); ++i) {
        if (m_activeVectorDBs[i].status == kRunning) {
            m_activeVectorDBs[i].status = kShielded;
            emit activeVectorDBsChanged();
        }
        // Sample rows are never sent to the container tool.
        const QString id = m_activeVectorDBs[i].containerId;
        if (!demo && m_realContainerIds.contains(id)) WorkspaceScanner::pauseContainer(id);
    }

    if (vmAutoSleepEnabled() && !demo) AutoSuspendPolicies::stopVirtualMachine();
}

void LocalAIService::stopColimaVM() {
    if (demoMode()) return;
    AutoSuspendPolicies::stopVirtualMachine();
}

}  // namespace vigil
