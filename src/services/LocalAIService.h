#pragma once
// The local AI workspace service: loaded models of the local model server and
// the demo (sample data) switch. One shared instance, polling every 2 s.
#include <QList>
#include <QObject>
#include <QTimer>
#include <QSet>
#include <functional>

#include "core/observable.h"
#include "services/LocalAIRecords.h"

namespace vigil {

class LocalAIService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool demoMode READ demoMode WRITE setDemoMode NOTIFY demoModeChanged)
    Q_PROPERTY(bool buildTurboEnabled READ buildTurboEnabled WRITE setBuildTurboEnabled NOTIFY buildTurboEnabledChanged)
public:
    // Created on first use; starts the 2-second polling timer and one cycle at once.
    static LocalAIService& shared();
    static bool hasShared();

    const QList<LocalAIModel>& activeModels() const { return m_activeModels; }
    // Lists of records notify on every assignment.
    void setActiveModels(const QList<LocalAIModel>& models);

    bool demoMode() const { return m_demoMode; }
    void setDemoMode(bool on);
    bool buildTurboEnabled() const { return m_buildTurboEnabled; }
    void setBuildTurboEnabled(bool on);

    // The fixed sample models shown while demo mode is on.
    static QList<LocalAIModel> sampleModels();

    // One polling cycle (models first).
    void pollOnce();

    // Workspace scans, run by the polling cycle in this order after the
    // compile check: containers, IDE companions, listening ports, model files.
    void scanVectorDatabases();
    void scanOrphanedCompanions();
    void scanLocalPorts();
    void scanModelCache();
    // Actions on what the scans found. With demo mode on they only edit the
    // lists; otherwise they act on the real container, process or file (never
    // on a sample row), then rescan. done runs on the main thread at the end.
    void stopVectorDatabase(const QString& containerId, std::function<void()> done = {});
    void purgeOrphanedCompanions(std::function<void()> done = {});
    void killProcessOnPort(qint32 pid, std::function<void()> done = {});
    void purgeModelCacheFile(const QString& path, std::function<void()> done = {});

    // Automatic suspend policies: the compile check runs right after the model
    // refresh, the battery shield at the end of every cycle.
    void checkAndApplyAutoSuspend();
    void applyBatteryShieldMode();
    // Stops the container virtual machine (not in demo mode); not awaited.
    void stopColimaVM();
    // Where the battery shield learns that the machine runs on battery (by
    // default the telemetry's on-battery flag).
    void setOnBatteryProbe(std::function<bool()> probe) { m_onBattery = std::move(probe); }

    // --- provisional (scanners branch): the service state grows these on merge ---
    const QList<VectorDatabaseInfo>& activeVectorDBs() const { return m_activeVectorDBs; }
    void setActiveVectorDBs(const QList<VectorDatabaseInfo>& list) { m_activeVectorDBs = list; emit activeVectorDBsChanged(); }
    const QList<OrphanedCompanionInfo>& orphanedAICompanions() const { return m_orphanedAICompanions; }
    void setOrphanedAICompanions(const QList<OrphanedCompanionInfo>& list) { m_orphanedAICompanions = list; emit orphanedAICompanionsChanged(); }
    const QList<LocalPortInfo>& activeLocalPorts() const { return m_activeLocalPorts; }
    void setActiveLocalPorts(const QList<LocalPortInfo>& list) { m_activeLocalPorts = list; emit activeLocalPortsChanged(); }
    const QList<ModelCacheFile>& cachedModelFiles() const { return m_cachedModelFiles; }
    void setCachedModelFiles(const QList<ModelCacheFile>& list) { m_cachedModelFiles = list; emit cachedModelFilesChanged(); }
    const QList<qint32>& suspendedPIDs() const { return m_suspendedPIDs; }
    void setSuspendedPIDs(const QList<qint32>& list) { VIGIL_SET(m_suspendedPIDs, list, suspendedPIDsChanged); }
    bool compileAutoSuspendEnabled() const { return m_compileAutoSuspendEnabled; }
    void setCompileAutoSuspendEnabled(bool on) { VIGIL_SET(m_compileAutoSuspendEnabled, on, compileAutoSuspendEnabledChanged); }
    bool batteryShieldEnabled() const { return m_batteryShieldEnabled; }
    void setBatteryShieldEnabled(bool on) { VIGIL_SET(m_batteryShieldEnabled, on, batteryShieldEnabledChanged); }
    bool vmAutoSleepEnabled() const { return m_vmAutoSleepEnabled; }
    void setVmAutoSleepEnabled(bool on) { VIGIL_SET(m_vmAutoSleepEnabled, on, vmAutoSleepEnabledChanged); }
    void ejectModel(const QString& name, std::function<void()> done = {});

signals:
    void activeVectorDBsChanged();
    void orphanedAICompanionsChanged();
    void activeLocalPortsChanged();
    void cachedModelFilesChanged();
    void suspendedPIDsChanged();
    void compileAutoSuspendEnabledChanged();
    void batteryShieldEnabledChanged();
    void vmAutoSleepEnabledChanged();
    void activeModelsChanged();
    void demoModeChanged();
    void buildTurboEnabledChanged();

protected:
    explicit LocalAIService(QObject* parent = nullptr);
    void startPolling();

private:
    QList<LocalAIModel> m_activeModels;
    bool m_demoMode = true;
    bool m_buildTurboEnabled = false;
    QTimer* m_timer = nullptr;

    struct EjectChain;
    QList<qint32> getPIDs(const QStringList& names) const;
    void suspendProcess(qint32 pid);
    void resumeSuspendedProcesses();
    // What the latest real scans found: only these may be acted on for real.
    QSet<QString> m_realContainerIds;
    QSet<qint32> m_realPortPids;
    QSet<QString> m_realModelPaths;
    std::function<bool()> m_onBattery;
    QList<VectorDatabaseInfo> m_activeVectorDBs;
    QList<OrphanedCompanionInfo> m_orphanedAICompanions;
    QList<LocalPortInfo> m_activeLocalPorts;
    QList<ModelCacheFile> m_cachedModelFiles;
    QList<qint32> m_suspendedPIDs;
    bool m_compileAutoSuspendEnabled = false;
    bool m_batteryShieldEnabled = false;
    bool m_vmAutoSleepEnabled = false;
};

}  // namespace vigil
