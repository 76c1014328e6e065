#pragma once
// The local AI workspace service: models loaded in the local model server,
// vector-database containers, leaked IDE companions, listening ports, large
// cached model files, and the automatic suspend policies. One shared instance
// living on the main thread; it polls every 2 s from its creation on.
//
// Notification rules: the scalar fields, suspendedPIDs, activeModels and
// activeVectorDBs notify only when the value changes (the polling cycle writes
// the same lists every 2 s); the other record lists notify on every assignment
// and every in-place edit.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "services/LocalAIRecords.h"

namespace vigil {

class ModelServerClient;
struct HttpOutcome;

class LocalAIService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<vigil::LocalAIModel> activeModels READ activeModels NOTIFY activeModelsChanged)
    Q_PROPERTY(vigil::OllamaStatus status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool demoMode READ demoMode WRITE setDemoMode NOTIFY demoModeChanged)
    Q_PROPERTY(bool compileAutoSuspendEnabled READ compileAutoSuspendEnabled WRITE setCompileAutoSuspendEnabled
                   NOTIFY compileAutoSuspendEnabledChanged)
    Q_PROPERTY(QList<qint32> suspendedPIDs READ suspendedPIDs WRITE setSuspendedPIDs NOTIFY suspendedPIDsChanged)
    Q_PROPERTY(QList<vigil::VectorDatabaseInfo> activeVectorDBs READ activeVectorDBs NOTIFY activeVectorDBsChanged)
    Q_PROPERTY(QList<vigil::OrphanedCompanionInfo> orphanedAICompanions READ orphanedAICompanions
                   NOTIFY orphanedAICompanionsChanged)
    Q_PROPERTY(QList<vigil::LocalPortInfo> activeLocalPorts READ activeLocalPorts NOTIFY activeLocalPortsChanged)
    Q_PROPERTY(QList<vigil::ModelCacheFile> cachedModelFiles READ cachedModelFiles NOTIFY cachedModelFilesChanged)
    Q_PROPERTY(bool vmAutoSleepEnabled READ vmAutoSleepEnabled WRITE setVmAutoSleepEnabled NOTIFY
                   vmAutoSleepEnabledChanged)
    Q_PROPERTY(bool buildTurboEnabled READ buildTurboEnabled WRITE setBuildTurboEnabled NOTIFY buildTurboEnabledChanged)
    Q_PROPERTY(bool batteryShieldEnabled READ batteryShieldEnabled WRITE setBatteryShieldEnabled NOTIFY
                   batteryShieldEnabledChanged)
public:
    static constexpr int kPollIntervalMs = 2000;

    // Created on first use; starts the 2-second polling timer and one cycle at once.
    static LocalAIService& shared();
    static bool hasShared();

    // --- observable state -------------------------------------------------
    const QList<LocalAIModel>& activeModels() const { return m_activeModels; }
    void setActiveModels(const QList<LocalAIModel>& models);

    OllamaStatus status() const { return m_status; }
    void setStatus(OllamaStatus status);

    bool demoMode() const { return m_demoMode; }
    void setDemoMode(bool on);

    bool compileAutoSuspendEnabled() const { return m_compileAutoSuspendEnabled; }
    void setCompileAutoSuspendEnabled(bool on);

    const QList<qint32>& suspendedPIDs() const { return m_suspendedPIDs; }
    void setSuspendedPIDs(const QList<qint32>& pids);

    const QList<VectorDatabaseInfo>& activeVectorDBs() const { return m_activeVectorDBs; }
    void setActiveVectorDBs(const QList<VectorDatabaseInfo>& list);
    // In-place edit of one container's status (notifies like any list write).
    void setVectorDatabaseStatus(qsizetype index, const QString& status);

    const QList<OrphanedCompanionInfo>& orphanedAICompanions() const { return m_orphanedAICompanions; }
    void setOrphanedAICompanions(const QList<OrphanedCompanionInfo>& list);

    const QList<LocalPortInfo>& activeLocalPorts() const { return m_activeLocalPorts; }
    void setActiveLocalPorts(const QList<LocalPortInfo>& list);

    const QList<ModelCacheFile>& cachedModelFiles() const { return m_cachedModelFiles; }
    void setCachedModelFiles(const QList<ModelCacheFile>& list);

    bool vmAutoSleepEnabled() const { return m_vmAutoSleepEnabled; }
    void setVmAutoSleepEnabled(bool on);

    // Read only by the telemetry provider (fan figure while a compiler runs).
    bool buildTurboEnabled() const { return m_buildTurboEnabled; }
    void setBuildTurboEnabled(bool on);

    bool batteryShieldEnabled() const { return m_batteryShieldEnabled; }
    void setBatteryShieldEnabled(bool on);

    // --- the local model server --------------------------------------------
    // Refreshes status and activeModels (sample models in demo mode). done runs
    // on the main thread once both are written.
    void updateModels(std::function<void()> done = {});
    // Unloads one model (demo mode, or a sample row: only edits the list).
    void ejectModel(const QString& name, std::function<void()> done = {});

    // Endpoint and time-outs of the server (tests point it at a fake server).
    ModelServerClient& modelServer() { return *m_modelServer; }

    // The fixed sample models, expiry counted from now.
    static QList<LocalAIModel> sampleModels();

    // --- the polling cycle -------------------------------------------------
    // One full cycle: models, compile auto-suspend, containers, IDE companions,
    // ports, model files, battery shield. done runs when the cycle has ended.
    // Cycles never wait for one another.
    void runCycle(std::function<void()> done = {});
    // Kept for callers of the earlier interface: starts one cycle.
    void pollOnce() { runCycle(); }

    // Stage names reported by cycleStageStarted, in cycle order.
    static QStringList cycleStageNames();

    // --- workspace scans, their actions and the suspend policies -----------
    // Cycle steps after the model refresh, in order. Each handles its own
    // failures and never stops the cycle.
    void checkAndApplyAutoSuspend();
    // Asks the container engine off the main thread; the list is written on
    // the main thread, then done runs there.
    void scanVectorDatabases(std::function<void()> done = {});
    void scanOrphanedCompanions();
    void scanLocalPorts();
    void scanModelCache();
    void applyBatteryShieldMode();

    // Actions on what the scans found. In demo mode, and for sample rows, they
    // only edit the lists; otherwise they act on the real container, process
    // or file, then rescan. done runs on the main thread at the end.
    void stopVectorDatabase(const QString& containerId, std::function<void()> done = {});
    void purgeOrphanedCompanions(std::function<void()> done = {});
    void killProcessOnPort(qint32 pid, std::function<void()> done = {});
    void purgeModelCacheFile(const QString& path, std::function<void()> done = {});

    // Stops the container virtual machine (nothing in demo mode); not awaited.
    void stopColimaVM();

    // Where the battery shield learns that the machine runs on battery (by
    // default the telemetry's on-battery flag).
    void setOnBatteryProbe(std::function<bool()> probe) { m_onBattery = std::move(probe); }

    // The fresh look taken just before a port's process is signalled: true
    // when that pid still listens on that port (by default read from /proc).
    // The port list can be two seconds old and the pid reused meanwhile.
    using ListenerCheck = std::function<bool(qint32 pid, qint64 port)>;
    void setListenerCheck(ListenerCheck check) { m_listenerCheck = std::move(check); }

signals:
    void activeModelsChanged();
    void statusChanged();
    void demoModeChanged();
    void compileAutoSuspendEnabledChanged();
    void suspendedPIDsChanged();
    void activeVectorDBsChanged();
    void orphanedAICompanionsChanged();
    void activeLocalPortsChanged();
    void cachedModelFilesChanged();
    void vmAutoSleepEnabledChanged();
    void buildTurboEnabledChanged();
    void batteryShieldEnabledChanged();

    // Progress of the polling cycle (diagnostics and tests).
    void cycleStageStarted(const QString& stage);
    void cycleFinished();

protected:
    // Builds a service that does not poll; the shared instance calls startPolling().
    explicit LocalAIService(QObject* parent = nullptr);
    // Schedules the 2-second timer and one immediate cycle. Called once.
    void startPolling();

private:
    void finishCycle(const std::function<void()>& done);
    void applyModelListOutcome(const HttpOutcome& outcome);
    void updateSampleModels();
    void removeModelsNamed(const QString& name);

    // Compile auto-suspend helpers.
    QList<qint32> getPIDs(const QStringList& names) const;
    void suspendProcess(qint32 pid);
    void resumeSuspendedProcesses();
    struct EjectChain;

    QList<LocalAIModel> m_activeModels;
    OllamaStatus m_status = OllamaStatus::Offline;
    bool m_demoMode = true;
    bool m_compileAutoSuspendEnabled = false;
    QList<qint32> m_suspendedPIDs;
    QList<VectorDatabaseInfo> m_activeVectorDBs;
    QList<OrphanedCompanionInfo> m_orphanedAICompanions;
    QList<LocalPortInfo> m_activeLocalPorts;
    QList<ModelCacheFile> m_cachedModelFiles;
    bool m_vmAutoSleepEnabled = false;
    bool m_buildTurboEnabled = false;
    bool m_batteryShieldEnabled = false;
    QTimer* m_timer = nullptr;
    ModelServerClient* m_modelServer = nullptr;
    std::function<bool()> m_onBattery;
    ListenerCheck m_listenerCheck;
};

}  // namespace vigil
