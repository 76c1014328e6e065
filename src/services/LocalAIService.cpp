/*
 * Runs the polling cycle and the model-server half of the workspace service. A precise timer and
 * one immediate call both start runCycle, which refreshes the models (synchronously in demo mode,
 * by an HTTP request otherwise). finishCycle then runs auto-suspend, waits for the off-thread
 * container scan, and runs the remaining scans and the battery shield, announcing each stage by
 * name. Asynchronous callbacks hold a QPointer and stop if the service is gone. The status moves
 * between Offline, Idle and Active as fetch results, demo expiries and ejects change the model
 * list.
 */
#include "services/LocalAIService.h"

#include <QPointer>
#include <cstdio>

#include "core/clock.h"
#include "core/main_thread.h"
#include "core/observable.h"
#include "platform/model_server_client.h"
#include "services/OllamaResponse.h"

namespace vigil {

namespace {

// Set inside shared()'s initializer before polling starts, so hasShared() is already true while
// the first cycle runs.
LocalAIService* g_shared = nullptr;

void consoleLine(const QString& line) {
    // UTF-8 plus a newline, flushed at once so each line appears even when stdout is piped and
    // buffered.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Stage names as emitted by cycleStageStarted; cycleStageNames lists them in the order the cycle
// reaches them.
const QString kStageUpdateModels = QStringLiteral("updateModels");
const QString kStageAutoSuspend = QStringLiteral("checkAndApplyAutoSuspend");
const QString kStageVectorDatabases = QStringLiteral("scanVectorDatabases");
const QString kStageCompanions = QStringLiteral("scanOrphanedCompanions");
const QString kStagePorts = QStringLiteral("scanLocalPorts");
const QString kStageModelCache = QStringLiteral("scanModelCache");
const QString kStageBatteryShield = QStringLiteral("applyBatteryShieldMode");

}  // namespace

// --- lifecycle ----------------------------------------------------------------

LocalAIService& LocalAIService::shared() {
    // A function-local static is initialised once even under concurrent first use.
    static LocalAIService* instance = [] {
        g_shared = new LocalAIService;
        g_shared->startPolling();
        return g_shared;
    }();
    return *instance;
}

bool LocalAIService::hasShared() { return g_shared != nullptr; }

LocalAIService::LocalAIService(QObject* parent) : QObject(parent), m_modelServer(new ModelServerClient(this)) {
    qRegisterMetaType<LocalAIModel>();
    qRegisterMetaType<OllamaStatus>();
}

void LocalAIService::startPolling() {
    // Without this check a second call would add another timer and another immediate cycle,
    // doubling the cycle rate.
    if (m_timer) return;
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollIntervalMs);
    m_timer->setTimerType(Qt::PreciseTimer);  // no slack: a cycle every 2 s
    // Each timeout hands a fresh cycle to runOnMain; a cycle still waiting on the server is not
    // cancelled, so two cycles may overlap.
    connect(m_timer, &QTimer::timeout, this, [this] { runOnMain([this] { runCycle(); }, this); });
    m_timer->start();
    runOnMain([this] { runCycle(); }, this);
}

QStringList LocalAIService::cycleStageNames() {
    return {kStageUpdateModels, kStageAutoSuspend, kStageVectorDatabases, kStageCompanions,
            kStagePorts,        kStageModelCache,  kStageBatteryShield};
}

// --- setters --------------------------------------------------------------------

void LocalAIService::setActiveModels(const QList<LocalAIModel>& models) {
    VIGIL_SET(m_activeModels, models, activeModelsChanged);
}

void LocalAIService::setStatus(OllamaStatus status) { VIGIL_SET(m_status, status, statusChanged); }

void LocalAIService::setDemoMode(bool on) { VIGIL_SET(m_demoMode, on, demoModeChanged); }

void LocalAIService::setCompileAutoSuspendEnabled(bool on) {
    VIGIL_SET(m_compileAutoSuspendEnabled, on, compileAutoSuspendEnabledChanged);
}

void LocalAIService::setSuspendedPIDs(const QList<qint32>& pids) { VIGIL_SET(m_suspendedPIDs, pids, suspendedPIDsChanged); }

void LocalAIService::setActiveVectorDBs(const QList<VectorDatabaseInfo>& list) {
    VIGIL_SET(m_activeVectorDBs, list, activeVectorDBsChanged);
}

void LocalAIService::setVectorDatabaseStatus(qsizetype index, const QString& status) {
    // An out-of-range index is ignored with no signal; a valid one notifies even when the status
    // is unchanged.
    if (index < 0 || index >= m_activeVectorDBs.size()) return;
    m_activeVectorDBs[index].status = status;
    emit activeVectorDBsChanged();
}

void LocalAIService::setOrphanedAICompanions(const QList<OrphanedCompanionInfo>& list) {
    // These record types define no equality operator, so the list is stored and announced on every
    // call.
    m_orphanedAICompanions = list;
    emit orphanedAICompanionsChanged();
}

void LocalAIService::setActiveLocalPorts(const QList<LocalPortInfo>& list) {
    m_activeLocalPorts = list;
    emit activeLocalPortsChanged();
}

void LocalAIService::setCachedModelFiles(const QList<ModelCacheFile>& list) {
    m_cachedModelFiles = list;
    emit cachedModelFilesChanged();
}

void LocalAIService::setVmAutoSleepEnabled(bool on) { VIGIL_SET(m_vmAutoSleepEnabled, on, vmAutoSleepEnabledChanged); }

void LocalAIService::setBuildTurboEnabled(bool on) { VIGIL_SET(m_buildTurboEnabled, on, buildTurboEnabledChanged); }

void LocalAIService::setBatteryShieldEnabled(bool on) {
    VIGIL_SET(m_batteryShieldEnabled, on, batteryShieldEnabledChanged);
}

// --- the polling cycle ----------------------------------------------------------

void LocalAIService::runCycle(std::function<void()> done) {
    // Guards the reply callback: if the service is destroyed before updateModels completes, the
    // rest of the cycle and done never run.
    QPointer<LocalAIService> self(this);
    emit cycleStageStarted(kStageUpdateModels);
    updateModels([self, done = std::move(done)] {
        if (self) self->finishCycle(done);
    });
}

void LocalAIService::finishCycle(const std::function<void()>& done) {
    emit cycleStageStarted(kStageAutoSuspend);
    checkAndApplyAutoSuspend();
    emit cycleStageStarted(kStageVectorDatabases);
    QPointer<LocalAIService> self(this);
    // Stages before this point run synchronously; the remaining stages wait for the container scan
    // to come back.
    scanVectorDatabases([self, done] {
        if (!self) return;
        emit self->cycleStageStarted(kStageCompanions);
        self->scanOrphanedCompanions();
        emit self->cycleStageStarted(kStagePorts);
        self->scanLocalPorts();
        emit self->cycleStageStarted(kStageModelCache);
        self->scanModelCache();
        emit self->cycleStageStarted(kStageBatteryShield);
        self->applyBatteryShieldMode();
        emit self->cycleFinished();
        if (done) done();
    });
}

// --- the local model server -----------------------------------------------------

QList<LocalAIModel> LocalAIService::sampleModels() { return SampleData::models(Clock::shared().now()); }

void LocalAIService::updateModels(std::function<void()> done) {
    if (m_demoMode) {
        updateSampleModels();
        if (done) done();
        return;
    }
    QPointer<LocalAIService> self(this);
    m_modelServer->fetchLoadedModels([self, done = std::move(done)](const HttpOutcome& outcome) {
        if (!self) return;
        self->applyModelListOutcome(outcome);
        if (done) done();
    });
}

void LocalAIService::updateSampleModels() {
    setStatus(OllamaStatus::Active);
    // An empty list (the first demo cycle, or all samples expired) is reseeded with fresh expiries
    // counted from now.
    if (m_activeModels.isEmpty()) {
        setActiveModels(sampleModels());
        return;
    }
    // Models stay until their expiry moment has passed; one without an expiry stays.
    const QDateTime now = Clock::shared().now();
    QList<LocalAIModel> kept;
    for (const LocalAIModel& m : std::as_const(m_activeModels))
        if (!m.expiresAt || now.msecsTo(*m.expiresAt) > 0) kept.append(m);
    if (kept.isEmpty()) setStatus(OllamaStatus::Idle);
    setActiveModels(kept);
}

void LocalAIService::applyModelListOutcome(const HttpOutcome& outcome) {
    std::optional<QList<LocalAIModel>> models;
    // A transport failure, a non-200 code or a body the parser rejects all leave models empty,
    // which ends as Offline with no models.
    if (outcome.transportOk && outcome.statusCode == 200) models = OllamaResponse::readLoadedModels(outcome.body);
    if (!models) {
        setStatus(OllamaStatus::Offline);
        setActiveModels({});
        return;
    }
    if (models->isEmpty()) {
        setStatus(OllamaStatus::Idle);
        setActiveModels({});
        return;
    }
    setStatus(OllamaStatus::Active);
    setActiveModels(*models);
}

void LocalAIService::removeModelsNamed(const QString& name) {
    // Removes every row with that name and notifies even if none matched; a list emptied this way
    // turns the status Idle.
    m_activeModels.removeIf([&](const LocalAIModel& m) { return m.name == name; });
    emit activeModelsChanged();
    if (m_activeModels.isEmpty()) setStatus(OllamaStatus::Idle);
}

void LocalAIService::ejectModel(const QString& name, std::function<void()> done) {
    // A row from the sample table is never sent to the server, even after demo
    // mode was switched off and before the next refresh replaced the samples.
    bool listed = false;
    bool onlySamples = true;
    for (const LocalAIModel& m : std::as_const(m_activeModels)) {
        if (m.name != name) continue;
        listed = true;
        // A name listed twice, once as a sample and once real, leaves onlySamples false, so the
        // request still goes out; outside demo mode a name not listed at all is sent too.
        onlySamples = onlySamples && m.isSample;
    }
    if (m_demoMode || (listed && onlySamples)) {
        removeModelsNamed(name);
        if (done) done();
        return;
    }

    QPointer<LocalAIService> self(this);
    m_modelServer->requestUnload(name, [self, done = std::move(done)](const HttpOutcome& outcome) {
        if (!self) return;
        // Only a transport failure is reported; the list stays as it was and done still runs.
        if (!outcome.transportOk) {
            consoleLine(QStringLiteral("Failed to eject model: ") + outcome.errorString);
            if (done) done();
            return;
        }
        // Whatever the server answered, show its new state.
        self->updateModels(done);
    });
}

// The cycle steps after the model refresh live in LocalAIServiceWorkspace.cpp.

}  // namespace vigil
