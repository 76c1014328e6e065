/*
 * Gathers one telemetry sample each second (processor ticks, memory, network sums, sensors,
 * battery, disk, addresses and connections) into notifying properties, and offers a few delayed
 * maintenance actions. With background sampling on, a SerialWorker gathers the slow parts
 * (compiler check, cache walk, connection table) into a SlowSample. The reply then points
 * m_prefetched at that sample for the length of runSample, so the update steps reuse it. Without a
 * worker, every step runs inline. m_sampleInFlight and m_sampleAgain keep at most one sample
 * outstanding. Rates from tick and byte counters need the previous sample's stored values, so the
 * first sample only seeds them.
 */
#include "services/SystemStatsProvider.h"

#include <QCoreApplication>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <random>

#include "core/main_thread.h"
#include "core/sampling_stalls.h"
#include "core/serial_worker.h"
#include "platform/incremental_folder_size.h"
#include "platform/socket_table.h"
#include "core/observable.h"
#include "core/random_source.h"
#include "core/settings.h"
#include "services/LocalAIService.h"
#include "core/console_line.h"
#include "platform/command_runner.h"
#include "platform/process_signals.h"
#include "platform/tool_paths.h"
#include "services/BatteryInfo.h"
#include "services/CpuAlert.h"
#include "services/DiskReadings.h"
#include "services/HIDMonitor.h"
#include "services/HistoryExport.h"
#include "services/NetworkReadings.h"
#include "services/PublicIPFetcher.h"
#include "services/SensorReadings.h"

namespace vigil {

namespace {

// Byte counts are divided by this to give the "GB" figures shown throughout.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
constexpr int kSampleIntervalMs = 1000;

// Set only inside shared(), so hasShared() can report whether the singleton exists without
// creating it.
SystemStatsProvider* g_shared = nullptr;

// The bytes a counter sum moved since the previous sample. A sum that went
// backwards (an interface went away or a counter was reset) reports no traffic
// for this sample instead of wrapping to a huge figure.
double deltaKB(quint64 now, quint64 before) {
    if (now < before) return 0.0;
    // Each sample is one timer interval apart, so this is KB per sample. For example, now 3072 and
    // before 1024 gives 2.0.
    return static_cast<double>(now - before) / 1024.0;
}

// Difference of two 32-bit tick counters with wrap-around, read as signed.
double tickDelta(qint32 now, qint32 before) {
    // For example, before 2147483647 and now −2147483647 differ by 2 in unsigned arithmetic,
    // giving 2 ticks rather than a huge negative figure.
    const auto d = static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(before);
    return static_cast<double>(static_cast<qint32>(d));
}

// Summed in doubles: the sizes come from the model server, and a sum of
// 64-bit integers could overflow.
double modelMemoryGB() {
    double total = 0.0;
    for (const LocalAIModel& m : LocalAIService::shared().activeModels()) total += static_cast<double>(m.size) / kGiB;
    return total;
}

bool anyModelLoaded() { return !LocalAIService::shared().activeModels().isEmpty(); }

QString modelNameFor(const QString& identifier) {
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("MacBookPro"), QStringLiteral("MacBook Pro")},
        {QStringLiteral("MacBookAir"), QStringLiteral("MacBook Air")},
        {QStringLiteral("MacStudio"), QStringLiteral("Mac Studio")},
        {QStringLiteral("MacMini"), QStringLiteral("Mac mini")},
        {QStringLiteral("MacPro"), QStringLiteral("Mac Pro")},
        {QStringLiteral("iMac"), QStringLiteral("iMac")},
    };
    // Prefixes are tried in table order and the first match wins. For example, "MacBookPro18,3"
    // gives "MacBook Pro". An unmatched, non-empty identifier is returned unchanged.
    for (const auto& [prefix, name] : table)
        if (identifier.startsWith(prefix, Qt::CaseSensitive)) return name;
    return identifier.isEmpty() ? QStringLiteral("Mac") : identifier;
}

QString neuralEngineFor(const QString& brand) {
    // The order matters because a brand can contain several of these words. "Ultra" is tested
    // before "Max", and "Max" before "Pro".
    if (!brand.contains(QLatin1String("Apple"))) return QStringLiteral("Intel CPU (No Apple Neural Engine)");
    if (brand.contains(QLatin1String("Ultra"))) return QStringLiteral("32-Core Apple Neural Engine (Up to 31.6 TOPS)");
    if (brand.contains(QLatin1String("Max"))) return QStringLiteral("16-Core Apple Neural Engine (Up to 15.8 TOPS)");
    if (brand.contains(QLatin1String("Pro"))) return QStringLiteral("16-Core Apple Neural Engine (Up to 15.8 TOPS)");
    return QStringLiteral("16-Core Apple Neural Engine");
}

QString bandwidthFor(const QString& brand) {
    struct Row { const char* generation; const char* max; const char* pro; const char* base; };
    static const Row rows[] = {
        {"M1", "400 GB/s", "200 GB/s", "68.25 GB/s"},
        {"M2", "400 GB/s", "200 GB/s", "100 GB/s"},
        {"M3", "300 - 400 GB/s", "150 GB/s", "100 GB/s"},
        {"M4", "410 GB/s", "273 GB/s", "150 GB/s"},
    };
    // Rows are tried in generation order by substring. Within a row, "Max" is tested before "Pro".
    // For example, "Apple M2 Pro" gives "200 GB/s", and a brand matching no generation gives the
    // system-RAM text.
    for (const Row& r : rows) {
        if (!brand.contains(QLatin1String(r.generation))) continue;
        if (brand.contains(QLatin1String("Max"))) return QString::fromLatin1(r.max);
        if (brand.contains(QLatin1String("Pro"))) return QString::fromLatin1(r.pro);
        return QString::fromLatin1(r.base);
    }
    return QStringLiteral("Dual-Channel System RAM");
}

// A string hash seeded at random once per process run.
qint64 seededHash(const QString& text) {
    // The seed is drawn once per process, so one identifier hashes to the same value throughout a
    // run but to a different value in the next run.
    static const size_t seed = [] {
        std::random_device rd;
        return (static_cast<size_t>(rd()) << 32) ^ static_cast<size_t>(rd());
    }();
    return static_cast<qint64>(qHash(text, seed));
}

}  // namespace

QString pseudoSerialFromHash(qint64 hash) {
    // The magnitude is taken in unsigned arithmetic so the most negative hash
    // cannot overflow.
    const quint64 magnitude = hash < 0 ? quint64(0) - static_cast<quint64>(hash) : static_cast<quint64>(hash);
    // Keeps at most the first 8 decimal digits. For example, a hash of −123456789012 gives
    // "VGL-12345678-SYS", and 42 gives "VGL-42-SYS".
    return QStringLiteral("VGL-") + QString::number(magnitude).left(8) + QStringLiteral("-SYS");
}

// ---------------------------------------------------------------- slow parts

// What the worker keeps between samples; touched by one thread at a time.
struct SystemStatsProvider::SlowParts {
    std::shared_ptr<TcpSocketTable> sockets;  // null: the open-files tool lists connections
    // Kept here rather than per sample, so every cache measurement passes the same walker object.
    IncrementalFolderSize cacheWalk;
};

// The slow parts of one sample, gathered on the worker.
struct SystemStatsProvider::SlowSample {
    // Each part stays empty when it was not gathered. The matching update step then falls back to
    // its own read.
    std::optional<CommandResult> connections;
    std::optional<CacheMeasurement> cache;
    // The job always fills this field. In demo mode it is false and the process list is not run.
    std::optional<bool> compilerRunning;
};

namespace {

// The socket table is preferred. Its text is wrapped in a successful CommandResult so that
// applyConnections treats both sources alike. A missing table, or a failed table read, falls back
// to the open-files tool with a 5000 ms limit.
CommandResult readConnections(const std::shared_ptr<TcpSocketTable>& sockets) {
    if (sockets) {
        if (std::optional<QByteArray> table = sockets->readAsToolTable(TcpState::Established)) {
            CommandResult r;
            r.started = true;
            r.exitCode = 0;
            r.standardOutput = std::move(*table);
            return r;
        }
    }
    return CommandRunner::shared().run(ToolPaths::shared().path(Tools::Lsof), establishedConnectionsArguments(), 5000);
}

}  // namespace

// ---------------------------------------------------------------- creation

SystemStatsProvider& SystemStatsProvider::shared() {
    // The lambda runs once under static initialisation. It builds the provider with the default
    // readers, starts polling at once, and never deletes it.
    static SystemStatsProvider* instance = [] {
        g_shared = new SystemStatsProvider(SystemReaders::linuxDefaults(), true);
        return g_shared;
    }();
    return *instance;
}

bool SystemStatsProvider::hasShared() { return g_shared != nullptr; }

SystemStatsProvider::SystemStatsProvider(SystemReaders readers, bool startPollingNow, QObject* parent)
    : QObject(parent), m_readers(std::move(readers)) {
    // The efficiency ratio is derived from CPU usage and power draw, so a change to either also
    // announces it.
    connect(this, &SystemStatsProvider::cpuUsageChanged, this, &SystemStatsProvider::efficiencyRatioChanged);
    connect(this, &SystemStatsProvider::powerDrawChanged, this, &SystemStatsProvider::efficiencyRatioChanged);
    createSamplers();
    // Core counts are fixed before polling starts, so the first sample already splits processors
    // into clusters.
    determineCoreCounts();
    if (startPollingNow) startPolling();
}

SystemStatsProvider::~SystemStatsProvider() {
    // The worker's last job may still use the slow parts: wait for it first.
    m_worker.reset();
}

void SystemStatsProvider::enableBackgroundSampling(std::shared_ptr<TcpSocketTable> sockets) {
    // Repeated calls reuse the existing slow parts and worker, and only replace the socket table.
    if (!m_slow) m_slow = std::make_shared<SlowParts>();
    m_slow->sockets = std::move(sockets);
    if (!m_worker) m_worker = std::make_unique<SerialWorker>(QStringLiteral("telemetry sampler"));
}

void SystemStatsProvider::waitForWorker() {
    if (m_worker) m_worker->waitForIdle();
}

void SystemStatsProvider::requestSample(bool fromTimer) {
    // When no sample is outstanding, at most one follow-up is remembered, however many explicit
    // requests arrive meanwhile.
    if (m_sampleInFlight) {
        // A timer firing while a sample is out is skipped; an explicit request
        // runs once the current one is published.
        if (!fromTimer) m_sampleAgain = true;
        return;
    }
    m_sampleInFlight = true;
    // These values are read here and captured by value, so the job does not touch provider state
    // while it runs.
    const QString home = homeFolder();
    const bool checkCompiler = !LocalAIService::shared().demoMode();
    const bool connections = readsConnections();
    m_worker->post(
        this,
        [slow = m_slow, home, checkCompiler, connections] {
            SlowSample sample;
            sample.compilerRunning = checkCompiler && compilerRunning(false);
            sample.cache = measureHuggingFaceCache(home, &slow->cacheWalk);
            // The connection table is only read while some caller has asked for connections
            // through wantConnections.
            if (connections) sample.connections = readConnections(slow->sockets);
            return sample;
        },
        [this](SlowSample sample) {
            // The flag is cleared before publishing, so that a request made after this point is
            // accepted rather than deferred.
            m_sampleInFlight = false;
            // This points at the reply's local copy, so it is valid only until it is reset below.
            // Every update step must read it synchronously within runSample.
            m_prefetched = &sample;
            SamplingStalls::Scope measured;
            runSample();
            m_prefetched = nullptr;
            // Runs the one deferred explicit request now that this sample is published.
            if (m_sampleAgain) {
                m_sampleAgain = false;
                requestSample(false);
            }
        });
}

void SystemStatsProvider::startPolling() {
    // The timer is parented to the provider, so it is deleted with it.
    auto* t = new QTimer(this);
    t->setInterval(kSampleIntervalMs);
    t->setTimerType(Qt::PreciseTimer);
    connect(t, &QTimer::timeout, this, [this] {
        runOnMain(
            [this] {
                // With a worker, a tick becomes a skippable timer request. Without one, the whole
                // sample runs inline.
                if (m_worker)
                    requestSample(true);
                else
                    updateStats();
            },
            this);
    });
    t->start();
    setTimer(t);
}

// ---------------------------------------------------------------- properties

void SystemStatsProvider::setCpuUsage(double value) { VIGIL_SET(m_cpuUsage, value, cpuUsageChanged); }
void SystemStatsProvider::setCpuHistory(const QList<double>& value) { VIGIL_SET(m_cpuHistory, value, cpuHistoryChanged); }
void SystemStatsProvider::setEClusterUsage(double value) { VIGIL_SET(m_eClusterUsage, value, eClusterUsageChanged); }
void SystemStatsProvider::setPClusterUsage(double value) { VIGIL_SET(m_pClusterUsage, value, pClusterUsageChanged); }
void SystemStatsProvider::setAneUsage(double value) { VIGIL_SET(m_aneUsage, value, aneUsageChanged); }
void SystemStatsProvider::setAnePowerDraw(double value) { VIGIL_SET(m_anePowerDraw, value, anePowerDrawChanged); }
void SystemStatsProvider::setAiVramUsed(double value) { VIGIL_SET(m_aiVramUsed, value, aiVramUsedChanged); }
void SystemStatsProvider::setAiVramTotal(double value) { VIGIL_SET(m_aiVramTotal, value, aiVramTotalChanged); }
void SystemStatsProvider::setHostVramSplitAlert(bool value) { VIGIL_SET(m_hostVramSplitAlert, value, hostVramSplitAlertChanged); }
void SystemStatsProvider::setGpuUsage(double value) { VIGIL_SET(m_gpuUsage, value, gpuUsageChanged); }
void SystemStatsProvider::setGpuCoreCount(int value) { VIGIL_SET(m_gpuCoreCount, value, gpuCoreCountChanged); }
void SystemStatsProvider::setMemoryUsed(double value) { VIGIL_SET(m_memoryUsed, value, memoryUsedChanged); }
void SystemStatsProvider::setMemoryTotal(double value) { VIGIL_SET(m_memoryTotal, value, memoryTotalChanged); }
void SystemStatsProvider::setMemoryPressure(double value) { VIGIL_SET(m_memoryPressure, value, memoryPressureChanged); }
void SystemStatsProvider::setMemoryWired(double value) { VIGIL_SET(m_memoryWired, value, memoryWiredChanged); }
void SystemStatsProvider::setMemoryCompressed(double value) { VIGIL_SET(m_memoryCompressed, value, memoryCompressedChanged); }
void SystemStatsProvider::setMemoryApp(double value) { VIGIL_SET(m_memoryApp, value, memoryAppChanged); }
void SystemStatsProvider::setMemorySwap(double value) { VIGIL_SET(m_memorySwap, value, memorySwapChanged); }
void SystemStatsProvider::setNetworkUpload(double value) { VIGIL_SET(m_networkUpload, value, networkUploadChanged); }
void SystemStatsProvider::setNetworkDownload(double value) { VIGIL_SET(m_networkDownload, value, networkDownloadChanged); }
void SystemStatsProvider::setLocalIP(const QString& value) { VIGIL_SET(m_localIP, value, localIPChanged); }
void SystemStatsProvider::setPublicIP(const QString& value) { VIGIL_SET(m_publicIP, value, publicIPChanged); }
void SystemStatsProvider::setDiskUsed(double value) { VIGIL_SET(m_diskUsed, value, diskUsedChanged); }
void SystemStatsProvider::setDiskTotal(double value) { VIGIL_SET(m_diskTotal, value, diskTotalChanged); }
void SystemStatsProvider::setDiskRead(double value) { VIGIL_SET(m_diskRead, value, diskReadChanged); }
void SystemStatsProvider::setDiskWrite(double value) { VIGIL_SET(m_diskWrite, value, diskWriteChanged); }
// Assigns and emits on every call, even when the list is unchanged.
void SystemStatsProvider::setActiveConnections(const QList<vigil::ActiveConnection>& value) {
    m_activeConnections = value;
    emit activeConnectionsChanged();
}
void SystemStatsProvider::setSocTemperature(double value) { VIGIL_SET(m_socTemperature, value, socTemperatureChanged); }
void SystemStatsProvider::setPowerDraw(double value) { VIGIL_SET(m_powerDraw, value, powerDrawChanged); }
void SystemStatsProvider::setBatteryPercentage(int value) { VIGIL_SET(m_batteryPercentage, value, batteryPercentageChanged); }
void SystemStatsProvider::setBatteryIsCharging(bool value) { VIGIL_SET(m_batteryIsCharging, value, batteryIsChargingChanged); }
void SystemStatsProvider::setBatteryTimeToEmpty(int value) { VIGIL_SET(m_batteryTimeToEmpty, value, batteryTimeToEmptyChanged); }
void SystemStatsProvider::setBatteryTemperature(double value) { VIGIL_SET(m_batteryTemperature, value, batteryTemperatureChanged); }
void SystemStatsProvider::setIsUnplugged(bool value) { VIGIL_SET(m_isUnplugged, value, isUnpluggedChanged); }
void SystemStatsProvider::setForceTurboCooling(bool value) { VIGIL_SET(m_forceTurboCooling, value, forceTurboCoolingChanged); }
void SystemStatsProvider::setFanRPMs(const QList<double>& value) { VIGIL_SET(m_fanRPMs, value, fanRPMsChanged); }
void SystemStatsProvider::setSsdTemperature(double value) { VIGIL_SET(m_ssdTemperature, value, ssdTemperatureChanged); }
void SystemStatsProvider::setGpuTemperature(double value) { VIGIL_SET(m_gpuTemperature, value, gpuTemperatureChanged); }
void SystemStatsProvider::setThrottlingStatus(double value) { VIGIL_SET(m_throttlingStatus, value, throttlingStatusChanged); }
void SystemStatsProvider::setIsLowPowerModeEnabled(bool value) { VIGIL_SET(m_isLowPowerModeEnabled, value, isLowPowerModeEnabledChanged); }
void SystemStatsProvider::setOptimizedMemoryReleased(double value) { VIGIL_SET(m_optimizedMemoryReleased, value, optimizedMemoryReleasedChanged); }
void SystemStatsProvider::setCleanedJunkTotal(double value) { VIGIL_SET(m_cleanedJunkTotal, value, cleanedJunkTotalChanged); }
void SystemStatsProvider::setTimer(QTimer* value) { VIGIL_SET(m_timer, value, timerChanged); }
void SystemStatsProvider::setLastNetworkStats(const std::optional<vigil::NetworkByteSums>& value) {
    m_lastNetworkStats = value;
    emit lastNetworkStatsChanged();
}
void SystemStatsProvider::setPreviousCpuInfo(const QVector<qint32>& value) {
    m_previousCpuInfo = value;
    emit previousCpuInfoChanged();
}
void SystemStatsProvider::setPreviousCpuCount(quint32 value) { VIGIL_SET(m_previousCpuCount, value, previousCpuCountChanged); }
void SystemStatsProvider::setECoreCount(int value) { VIGIL_SET(m_eCoreCount, value, eCoreCountChanged); }
void SystemStatsProvider::setPCoreCount(int value) { VIGIL_SET(m_pCoreCount, value, pCoreCountChanged); }
void SystemStatsProvider::setHuggingFaceCacheSizeInGB(double value) { VIGIL_SET(m_huggingFaceCacheSizeInGB, value, huggingFaceCacheSizeInGBChanged); }

// ---------------------------------------------------------------- derived figures

double SystemStatsProvider::efficiencyRatio() const {
    // Zero or negative power counts as 1. For example, CPU 40 with power 0 gives 40, and with
    // power 8 gives 5.
    const double power = m_powerDraw <= 0 ? 1.0 : m_powerDraw;
    return m_cpuUsage / power;
}

double SystemStatsProvider::baselineCpuUsage() const {
    // The stored value is the moving average kept by updateBaselines.
    return Settings::shared().doubleValue(SettingKeys::BaselineCpuUsage);
}

double SystemStatsProvider::baselineTemp() const { return Settings::shared().doubleValue(SettingKeys::BaselineTemp); }

// ---------------------------------------------------------------- one sample

void SystemStatsProvider::updateStats() {
    // Outside a worker reply this turns into an explicit request. Inside a reply (m_prefetched
    // set) the sample runs inline.
    if (m_worker && !m_prefetched) {
        requestSample(false);
        return;
    }
    runSample();
}

void SystemStatsProvider::runSample() {
    // The order matters. The CPU step updates the baselines with the previous sample's SoC
    // temperature, because sensors run after it. Low-power scaling follows sensors and battery so
    // that it scales fresh values. The drawn figures and alerts then see the scaled loads.
    updateCPU();
    updateMemory();
    updateNetwork();
    updateSensors();
    updateBattery();
    updateDisk();
    updateIPs();
    if (readsConnections()) updateConnections();
    if (m_isLowPowerModeEnabled) applyLowPowerScaling();
    updateDrawnFigures();
    updateGpuCoreCount();
    checkCPUAlerts();
}

void SystemStatsProvider::applyLowPowerScaling() {
    // The three loads are divided in place and always notify.
    m_cpuUsage = m_cpuUsage / 2.5;
    emit cpuUsageChanged();
    m_eClusterUsage = m_eClusterUsage / 1.5;
    emit eClusterUsageChanged();
    m_pClusterUsage = m_pClusterUsage / 3.0;
    emit pClusterUsageChanged();
    // std::fmax lets the other operand win over a NaN.
    setPowerDraw(std::fmax(m_powerDraw * 0.25, 1.5));
    // For example, 70 °C becomes 50, while 49 °C would become 35 and is raised to the 38 floor.
    setSocTemperature(std::fmax(m_socTemperature / 1.4, 38.0));
    setGpuTemperature(std::fmax(m_gpuTemperature / 1.4, 36.0));
    // Only the first fan is kept. 3000 RPM becomes 1500, and an empty list becomes a single 0.
    setFanRPMs(QList<double>{m_fanRPMs.isEmpty() ? 0.0 : std::fmax(m_fanRPMs.first() * 0.5, 0.0)});
    setThrottlingStatus(0.0);
}

void SystemStatsProvider::updateDrawnFigures() {
    RandomSource& random = RandomSource::shared();
    // With no model loaded, neural-engine and graphics figures are near-idle random draws whatever
    // the power mode.
    if (!anyModelLoaded()) {
        setAneUsage(random.uniform(0.0, 0.5));
        setAnePowerDraw(0.02);
        setGpuUsage(random.uniform(0.5, 2.5));
        return;
    }
    setAneUsage(m_isLowPowerModeEnabled ? random.uniform(15.0, 35.0) : random.uniform(35.0, 75.0));
    double power = random.uniform(2.1, 4.8);
    // For example, a draw of 4.5 becomes 1.5 in low-power mode.
    if (m_isLowPowerModeEnabled) power = std::fmax(power / 3.0, 0.5);
    setAnePowerDraw(power);
    setGpuUsage(m_isLowPowerModeEnabled ? random.uniform(10.0, 25.0) : random.uniform(25.0, 65.0));
}

void SystemStatsProvider::updateGpuCoreCount() {
    // Two graphics cores per processor core, so 4 + 4 gives 16. A non-positive result is stored
    // first and then replaced by 16.
    int cores = 2 * (m_eCoreCount + m_pCoreCount);
    setGpuCoreCount(cores);
    if (m_gpuCoreCount <= 0) setGpuCoreCount(16);
}

// ---------------------------------------------------------------- processor

void SystemStatsProvider::determineCoreCounts() {
    // With no CPU reader, the empty topology leaves both counts at zero, and the 4 + 4 fallback
    // applies.
    const CoreTopology topology = m_readers.cpu ? m_readers.cpu->readTopology() : CoreTopology{};
    // One value is reused for both reads, as the system interface does: a
    // failed second read leaves the first value in place.
    int v = 0;
    // For example, efficiency 2 with performance missing sets both counts to 2.
    if (topology.efficiencyLogicalCpus) v = *topology.efficiencyLogicalCpus;
    setECoreCount(v);
    if (topology.performanceLogicalCpus) v = *topology.performanceLogicalCpus;
    setPCoreCount(v);
    // The fallback applies only when both counts are zero. One zero count alone is kept.
    if (m_eCoreCount == 0 && m_pCoreCount == 0) {
        setECoreCount(4);
        setPCoreCount(4);
    }
}

void SystemStatsProvider::updateCPU() {
    if (!m_readers.cpu) return;
    std::optional<QVector<qint32>> ticks = m_readers.cpu->readTicks();
    // Ticks come four per processor, in the order user, system, idle, nice. A short or failed read
    // skips the sample and keeps the previous ticks.
    if (!ticks || ticks->size() < 4) return;
    // Integer division drops any trailing partial group.
    const qsizetype processors = ticks->size() / 4;

    // The first readable sample only stores ticks. Loads need two samples.
    if (!m_previousCpuInfo.isEmpty()) {
        // The stored count is in values, hence the division by 4. For example, 32 stored values (8
        // processors) and 10 processors now give 8 covered.
        const qsizetype covered = std::min<qsizetype>(processors, static_cast<qsizetype>(m_previousCpuCount / 4));
        double efficiencySum = 0.0;
        double performanceSum = 0.0;
        for (qsizetype i = 0; i < covered; ++i) {
            const qsizetype b = i * 4;
            const double user = tickDelta((*ticks)[b], m_previousCpuInfo[b]);
            const double system = tickDelta((*ticks)[b + 1], m_previousCpuInfo[b + 1]);
            const double idle = tickDelta((*ticks)[b + 2], m_previousCpuInfo[b + 2]);
            const double nice = tickDelta((*ticks)[b + 3], m_previousCpuInfo[b + 3]);
            const double busy = (user + system) + nice;
            double total = (user + system) + idle + nice;
            // When no ticks elapsed, the total becomes 1, so the load is 0 instead of NaN.
            if (total <= 0) total = 1;
            const double load = busy / total;
            // The first m_eCoreCount processors count as efficiency cores, and the rest as
            // performance cores.
            if (i < m_eCoreCount) efficiencySum += load;
            else performanceSum += load;
        }
        // For example, four efficiency cores whose loads sum to 2.0 give 50%.
        setEClusterUsage(efficiencySum / std::max(m_eCoreCount, 1) * 100.0);
        setPClusterUsage(performanceSum / std::max(m_pCoreCount, 1) * 100.0);
        // This divides by all processors now present, so processors without a previous sample
        // count as idle.
        setCpuUsage((performanceSum + efficiencySum) / static_cast<double>(processors) * 100.0);

        // In place: drop the oldest, append the newest; each edit notifies.
        if (!m_cpuHistory.isEmpty()) {
            // A non-empty list keeps its length. An empty list grows to one entry and stays at
            // one.
            m_cpuHistory.removeFirst();
            emit cpuHistoryChanged();
        }
        m_cpuHistory.append(m_cpuUsage);
        emit cpuHistoryChanged();

        // Baselines move only on samples that computed a load.
        updateBaselines();
    }

    setPreviousCpuInfo(*ticks);
    setPreviousCpuCount(static_cast<quint32>(ticks->size()));
}

void SystemStatsProvider::updateBaselines() {
    // Exponential moving averages with weight 0.001, seeded by the first value.
    // Stored on every computing sample; the settings file is written by the
    // event loop right after the sample rather than synchronously here.
    Settings& settings = Settings::shared();
    const std::pair<const QString*, double> pairs[] = {{&SettingKeys::BaselineCpuUsage, m_cpuUsage},
                                                       {&SettingKeys::BaselineTemp, m_socTemperature}};
    for (const auto& [key, current] : pairs) {
        const double stored = settings.doubleValue(*key);
        // For example, stored 40 and current 90 give 40 × 0.999 + 90 × 0.001 = 40.05. A stored 0
        // counts as unseeded and takes the current value.
        settings.setValueDeferred(*key, stored == 0 ? current : stored * 0.999 + current * 0.001);
    }
}

// ---------------------------------------------------------------- memory

void SystemStatsProvider::updateMemory() {
    if (!m_readers.memory) return;
    if (const std::optional<VmStatistics> vm = m_readers.memory->readVmStatistics()) {
        setMemoryWired(static_cast<double>(vm->wiredBytes) / kGiB);
        // Released memory is subtracted in full from app memory and at 30% from compressed memory.
        // For example, 6 GiB active with 2 released gives 4, and 1 GiB compressed gives 0.4.
        setMemoryApp(std::fmax(static_cast<double>(vm->activeBytes) / kGiB - m_optimizedMemoryReleased, 0.5));
        setMemoryCompressed(
            std::fmax(static_cast<double>(vm->compressedBytes) / kGiB - 0.3 * m_optimizedMemoryReleased, 0.1));
        setMemoryTotal(static_cast<double>(m_readers.memory->physicalMemoryBytes()) / kGiB);
        // The used figure is wired + app + compressed only. Swap is not included.
        setMemoryUsed(m_memoryWired + m_memoryApp + m_memoryCompressed);
        // An unknown installed size gives no pressure rather than an infinite one.
        setMemoryPressure(m_memoryTotal > 0 ? m_memoryUsed / m_memoryTotal * 100.0 : 0.0);
        // The AI budget is 75% of installed memory, for example 12 of 16 GiB.
        setAiVramTotal(m_memoryTotal * 0.75);
        setAiVramUsed(modelMemoryGB());
        // High pressure alone raises the alert. Otherwise it takes model use above 90% of the
        // budget. The budget floor of 1.0 avoids dividing by zero.
        setHostVramSplitAlert(m_memoryPressure > 85.0 ? true : (m_aiVramUsed / std::max(m_aiVramTotal, 1.0)) > 0.9);
    }
    // Swap is read even when the VM statistics failed.
    if (const std::optional<quint64> swapUsed = m_readers.memory->readSwapUsedBytes())
        setMemorySwap(static_cast<double>(*swapUsed) / kGiB);
}

// ---------------------------------------------------------------- network

void SystemStatsProvider::updateNetwork() {
    if (!m_readers.network) return;
    const std::optional<NetworkByteSums> sums = m_readers.network->readByteSums();
    // A failed read leaves the last rates and sums untouched.
    if (!sums) return;
    // The first readable sums only seed the baseline, so rates start on the second sample.
    if (m_lastNetworkStats) {
        setNetworkDownload(deltaKB(sums->down, m_lastNetworkStats->down));
        setNetworkUpload(deltaKB(sums->up, m_lastNetworkStats->up));
    }
    setLastNetworkStats(*sums);
}

// ---------------------------------------------------------------- machine description

MachineHardwareInfo SystemStatsProvider::getHardwareInfo() const {
    MachineHardwareInfo info;
    HardwareFactsReader* hw = m_readers.hardware.get();
    // Without a hardware reader, the identifier and brand are empty, which selects "Mac", the
    // Intel text and "Apple Silicon" below.
    const QString identifier = hw ? hw->modelIdentifier() : QString();
    const QString brand = hw ? hw->processorBrand().trimmed() : QString();
    info.modelName = modelNameFor(identifier);
    info.modelIdentifier = identifier;
    info.cpuCores = hw ? hw->logicalProcessorCount() : 0;
    // A core count below 1 shows as 4.
    info.performanceCores = m_pCoreCount >= 1 ? m_pCoreCount : 4;
    info.efficiencyCores = m_eCoreCount >= 1 ? m_eCoreCount : 4;
    info.gpuCores = m_gpuCoreCount;
    info.neuralEngine = neuralEngineFor(brand);
    info.memoryBandwidth = bandwidthFor(brand);
    info.physicalMemoryGB = hw ? static_cast<double>(hw->physicalMemoryBytes()) / kGiB : 0.0;
    info.osVersion = hw ? hw->osVersion() : QString();
    info.processor = brand.isEmpty() ? QStringLiteral("Apple Silicon") : brand;
    // The serial comes from the identifier's run-seeded hash, so it is stable only within one run.
    info.serialNumber = pseudoSerialFromHash(seededHash(identifier));
    return info;
}

// ---------------------------------------------------------------- samplers
// Samplers filled in by the sensor, battery, disk, address and alert work.

void SystemStatsProvider::createSamplers() {
    m_hidMonitor = std::make_shared<HIDMonitor>();
    // The public-address request; its reply is written on the main thread.
    auto* fetcher = new PublicIPFetcher(this);
    connect(fetcher, &PublicIPFetcher::fetched, this, [this](const QString& address) { setPublicIP(address); });
}

void SystemStatsProvider::updateSensors() {
    SensorInputs in;
    in.monitor = m_hidMonitor.get();
    // Passing the previous value lets a missing SoC reading keep the last figure.
    in.previousSocTemperature = m_socTemperature;
    in.forceTurboCooling = m_forceTurboCooling;
    in.buildTurboEnabled = LocalAIService::shared().buildTurboEnabled();
    // The prefetched answer is used when present. Otherwise each sample runs the process-list tool
    // synchronously through isCompilerRunning.
    if (m_prefetched && m_prefetched->compilerRunning) {
        const bool running = *m_prefetched->compilerRunning;
        in.isCompilerRunning = [running] { return running; };
    } else {
        in.isCompilerRunning = [this] { return isCompilerRunning(); };
    }
    const SensorFigures f = computeSensorFigures(in, RandomSource::shared());
    setSocTemperature(f.socTemperature);
    setGpuTemperature(f.gpuTemperature);
    setSsdTemperature(f.ssdTemperature);
    setThrottlingStatus(f.throttlingStatus);
    setFanRPMs(f.fanRPMs);
}

void SystemStatsProvider::updateBattery() {
    const std::optional<BatteryInfo> info = getBatteryInfo();
    // Without battery data, power draw and the other battery figures keep their last values.
    if (!info) return;
    setBatteryPercentage(info->percentage);
    setBatteryIsCharging(info->isCharging);
    setBatteryTimeToEmpty(info->timeToEmpty);
    setPowerDraw(info->wattage);
    setIsUnplugged(info->isUnplugged);
}

void SystemStatsProvider::updateDisk() {
    // When the capacity cannot be read, the previous totals are kept.
    if (const auto capacity = diskCapacity(homeFolder(), m_cleanedJunkTotal)) {
        setDiskTotal(capacity->total);
        setDiskUsed(capacity->used);
    }
    updateHuggingFaceCacheSize();
    // Read and write rates are random draws, not measurements.
    const auto [read, write] = drawDiskRates(RandomSource::shared());
    setDiskRead(read);
    setDiskWrite(write);
}

void SystemStatsProvider::updateIPs() {
    setLocalIP(chooseLocalIPv4(interfaceAddresses()));
    // A public lookup is due while the address still shows "Checking...", and otherwise only when
    // the random draw returns 0.
    const bool due = m_publicIP == QLatin1String("Checking...") || RandomSource::shared().uniformInt(0, 60) == 0;
    if (!due) return;
    if (auto* fetcher = findChild<PublicIPFetcher*>(QString(), Qt::FindDirectChildrenOnly)) fetcher->start();
}

void SystemStatsProvider::wantConnections(bool want) {
    const bool before = readsConnections();
    // This is a reference count clamped at 0, so extra releases cannot go negative. Only the
    // 0-to-1 change triggers an immediate read. Going from 1 to 2 does not.
    m_connectionReaders = std::max(0, m_connectionReaders + (want ? 1 : -1));
    if (!before && readsConnections()) updateConnections();
}

void SystemStatsProvider::updateConnections() {
    if (m_prefetched && m_prefetched->connections) {
        applyConnections(*m_prefetched->connections);
        return;
    }
    // Outside a sample reply, the worker reads the table itself. The result arrives through the
    // post's reply.
    if (m_worker) {
        m_worker->post(this, [slow = m_slow] { return readConnections(slow->sockets); },
                       [this](const CommandResult& r) { applyConnections(r); });
        return;
    }
    // Without a worker, the inline read uses the readers' socket table rather than the slow
    // parts'.
    applyConnections(readConnections(m_readers.sockets));
}

void SystemStatsProvider::applyConnections(const CommandResult& r) {
    if (!r.started || r.timedOut) {
        // A child cut off by the time-out printed only part of the table: keep the list.
        consoleLine(QStringLiteral("Failed to run lsof: ") + r.errorString);
    } else if (const auto records = parseEstablishedConnections(r.standardOutput)) {
        setActiveConnections(*records);
    }
    // After any attempt the list is never empty. When nothing was read, a single placeholder
    // stands in.
    if (m_activeConnections.isEmpty()) setActiveConnections({idleConnectionPlaceholder()});
}

void SystemStatsProvider::checkCPUAlerts() { CpuAlert::checkAndPost(m_cpuUsage); }

std::optional<BatteryInfo> SystemStatsProvider::getBatteryInfo() const { return readBatteryInfo(); }

// This runs the process-list tool synchronously, except in demo mode.
bool SystemStatsProvider::isCompilerRunning() { return compilerRunning(LocalAIService::shared().demoMode()); }

void SystemStatsProvider::updateHuggingFaceCacheSize() {
    if (m_prefetched && m_prefetched->cache) {
        setHuggingFaceCacheSizeInGB(m_prefetched->cache->sizeGB);
        return;
    }
    if (m_worker) {
        m_worker->post(this, [slow = m_slow, home = homeFolder()] { return measureHuggingFaceCache(home, &slow->cacheWalk); },
                       [this](const CacheMeasurement& m) { setHuggingFaceCacheSizeInGB(m.sizeGB); });
        return;
    }
    // The inline path passes no walker, so nothing carries over between measurements.
    setHuggingFaceCacheSizeInGB(measureHuggingFaceCache(homeFolder()).sizeGB);
}

void SystemStatsProvider::purgeHuggingFaceCache(std::function<void(bool purged)> done) {
    // The work runs 2500 ms later, with the provider as context.
    runAfter(2500, this, [this, done = std::move(done)] {
        // Items that would not go are booked all the same; a refusal touches nothing and books nothing.
        auto book = [this, done](bool purged) {
            if (purged) {
                // This books the last measured cache size. For example, a total of 3 and a cache
                // of 1.5 give 4.5, and the cache figure becomes 0.
                setCleanedJunkTotal(m_cleanedJunkTotal + m_huggingFaceCacheSizeInGB);
                setHuggingFaceCacheSizeInGB(0.0);
            }
            // The disk figures are refreshed even after a refusal.
            updateDisk();
            if (done) done(purged);
        };
        if (m_worker) {
            // The removal is a folder walk: it runs on the worker.
            m_worker->post(
                this,
                [home = homeFolder()] { return purgeHuggingFaceCacheFolder(home) != CachePurgeOutcome::Refused; },
                [book](bool purged) { book(purged); });
            return;
        }
        book(purgeHuggingFaceCacheFolder(homeFolder()) != CachePurgeOutcome::Refused);
    });
}

void SystemStatsProvider::killConnectionProcess(const QString& pid) {
    const std::optional<qint32> target = parseKillablePid(pid);
    // A PID that does not parse is ignored without any log line.
    if (!target) return;
    if (!signalTargetAllowed(*target)) {
        consoleLine(QStringLiteral("Refused to kill connection PID %1").arg(*target));
        return;
    }
    // A non-zero result is an error number and is shown through strerror.
    if (const int error = sendSignal(*target, SIGKILL); error != 0)
        consoleLine(QStringLiteral("Failed to kill connection PID %1: ").arg(*target) +
                    QString::fromLocal8Bit(std::strerror(error)));
    // The list is refreshed whether or not the signal was delivered.
    updateConnections();
}

std::optional<QString> SystemStatsProvider::exportHistoryToCSV() { return HistoryExport::write(m_cpuHistory); }

void SystemStatsProvider::optimizeMemory(std::function<void()> done) {
    runAfter(1500, this, [this, done = std::move(done)] {
        // The released figure persists: updateMemory subtracts it on this and every later sample
        // until it is changed.
        setOptimizedMemoryReleased(RandomSource::shared().uniform(1.5, 3.2));
        updateMemory();
        if (done) done();
    });
}

void SystemStatsProvider::cleanJunkFiles(double amountInGB, std::function<void()> done) {
    runAfter(2000, this, [this, amountInGB, done = std::move(done)] {
        // The total is cumulative, so the new amount is added to all earlier cleanups before the
        // disk figures are refreshed.
        setCleanedJunkTotal(m_cleanedJunkTotal + amountInGB);
        updateDisk();
        if (done) done();
    });
}

}  // namespace vigil
