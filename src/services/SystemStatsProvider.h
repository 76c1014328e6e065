#pragma once
// The one source of live machine figures. Sampled once a second on the main
// thread; every property notifies its observers only when its value changes
// (lists of records and in-place edits always notify).
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

#include "platform/network_counters.h"
#include "platform/system_readers.h"
#include "services/BatteryInfo.h"
#include "services/TelemetryRecords.h"

Q_DECLARE_METATYPE(std::optional<vigil::NetworkByteSums>)

namespace vigil {

class HIDMonitor;
class SerialWorker;
class TcpSocketTable;
struct CommandResult;

class SystemStatsProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(double cpuUsage READ cpuUsage WRITE setCpuUsage NOTIFY cpuUsageChanged)
    Q_PROPERTY(QList<double> cpuHistory READ cpuHistory WRITE setCpuHistory NOTIFY cpuHistoryChanged)
    Q_PROPERTY(double eClusterUsage READ eClusterUsage WRITE setEClusterUsage NOTIFY eClusterUsageChanged)
    Q_PROPERTY(double pClusterUsage READ pClusterUsage WRITE setPClusterUsage NOTIFY pClusterUsageChanged)
    Q_PROPERTY(double aneUsage READ aneUsage WRITE setAneUsage NOTIFY aneUsageChanged)
    Q_PROPERTY(double anePowerDraw READ anePowerDraw WRITE setAnePowerDraw NOTIFY anePowerDrawChanged)
    Q_PROPERTY(double aiVramUsed READ aiVramUsed WRITE setAiVramUsed NOTIFY aiVramUsedChanged)
    Q_PROPERTY(double aiVramTotal READ aiVramTotal WRITE setAiVramTotal NOTIFY aiVramTotalChanged)
    Q_PROPERTY(bool hostVramSplitAlert READ hostVramSplitAlert WRITE setHostVramSplitAlert NOTIFY hostVramSplitAlertChanged)
    Q_PROPERTY(double gpuUsage READ gpuUsage WRITE setGpuUsage NOTIFY gpuUsageChanged)
    Q_PROPERTY(int gpuCoreCount READ gpuCoreCount WRITE setGpuCoreCount NOTIFY gpuCoreCountChanged)
    Q_PROPERTY(double memoryUsed READ memoryUsed WRITE setMemoryUsed NOTIFY memoryUsedChanged)
    Q_PROPERTY(double memoryTotal READ memoryTotal WRITE setMemoryTotal NOTIFY memoryTotalChanged)
    Q_PROPERTY(double memoryPressure READ memoryPressure WRITE setMemoryPressure NOTIFY memoryPressureChanged)
    Q_PROPERTY(double memoryWired READ memoryWired WRITE setMemoryWired NOTIFY memoryWiredChanged)
    Q_PROPERTY(double memoryCompressed READ memoryCompressed WRITE setMemoryCompressed NOTIFY memoryCompressedChanged)
    Q_PROPERTY(double memoryApp READ memoryApp WRITE setMemoryApp NOTIFY memoryAppChanged)
    Q_PROPERTY(double memorySwap READ memorySwap WRITE setMemorySwap NOTIFY memorySwapChanged)
    Q_PROPERTY(double networkUpload READ networkUpload WRITE setNetworkUpload NOTIFY networkUploadChanged)
    Q_PROPERTY(double networkDownload READ networkDownload WRITE setNetworkDownload NOTIFY networkDownloadChanged)
    Q_PROPERTY(QString localIP READ localIP WRITE setLocalIP NOTIFY localIPChanged)
    Q_PROPERTY(QString publicIP READ publicIP WRITE setPublicIP NOTIFY publicIPChanged)
    Q_PROPERTY(double diskUsed READ diskUsed WRITE setDiskUsed NOTIFY diskUsedChanged)
    Q_PROPERTY(double diskTotal READ diskTotal WRITE setDiskTotal NOTIFY diskTotalChanged)
    Q_PROPERTY(double diskRead READ diskRead WRITE setDiskRead NOTIFY diskReadChanged)
    Q_PROPERTY(double diskWrite READ diskWrite WRITE setDiskWrite NOTIFY diskWriteChanged)
    Q_PROPERTY(QList<vigil::ActiveConnection> activeConnections READ activeConnections WRITE setActiveConnections NOTIFY activeConnectionsChanged)
    Q_PROPERTY(double socTemperature READ socTemperature WRITE setSocTemperature NOTIFY socTemperatureChanged)
    Q_PROPERTY(double powerDraw READ powerDraw WRITE setPowerDraw NOTIFY powerDrawChanged)
    Q_PROPERTY(int batteryPercentage READ batteryPercentage WRITE setBatteryPercentage NOTIFY batteryPercentageChanged)
    Q_PROPERTY(bool batteryIsCharging READ batteryIsCharging WRITE setBatteryIsCharging NOTIFY batteryIsChargingChanged)
    Q_PROPERTY(int batteryTimeToEmpty READ batteryTimeToEmpty WRITE setBatteryTimeToEmpty NOTIFY batteryTimeToEmptyChanged)
    Q_PROPERTY(double batteryTemperature READ batteryTemperature WRITE setBatteryTemperature NOTIFY batteryTemperatureChanged)
    Q_PROPERTY(bool isUnplugged READ isUnplugged WRITE setIsUnplugged NOTIFY isUnpluggedChanged)
    Q_PROPERTY(bool forceTurboCooling READ forceTurboCooling WRITE setForceTurboCooling NOTIFY forceTurboCoolingChanged)
    Q_PROPERTY(QList<double> fanRPMs READ fanRPMs WRITE setFanRPMs NOTIFY fanRPMsChanged)
    Q_PROPERTY(double ssdTemperature READ ssdTemperature WRITE setSsdTemperature NOTIFY ssdTemperatureChanged)
    Q_PROPERTY(double gpuTemperature READ gpuTemperature WRITE setGpuTemperature NOTIFY gpuTemperatureChanged)
    Q_PROPERTY(double throttlingStatus READ throttlingStatus WRITE setThrottlingStatus NOTIFY throttlingStatusChanged)
    Q_PROPERTY(bool isLowPowerModeEnabled READ isLowPowerModeEnabled WRITE setIsLowPowerModeEnabled NOTIFY isLowPowerModeEnabledChanged)
    Q_PROPERTY(double optimizedMemoryReleased READ optimizedMemoryReleased WRITE setOptimizedMemoryReleased NOTIFY optimizedMemoryReleasedChanged)
    Q_PROPERTY(double cleanedJunkTotal READ cleanedJunkTotal WRITE setCleanedJunkTotal NOTIFY cleanedJunkTotalChanged)
    Q_PROPERTY(QTimer* timer READ timer WRITE setTimer NOTIFY timerChanged)
    Q_PROPERTY(std::optional<vigil::NetworkByteSums> lastNetworkStats READ lastNetworkStats WRITE setLastNetworkStats NOTIFY lastNetworkStatsChanged)
    Q_PROPERTY(QVector<qint32> previousCpuInfo READ previousCpuInfo WRITE setPreviousCpuInfo NOTIFY previousCpuInfoChanged)
    Q_PROPERTY(quint32 previousCpuCount READ previousCpuCount WRITE setPreviousCpuCount NOTIFY previousCpuCountChanged)
    Q_PROPERTY(int eCoreCount READ eCoreCount WRITE setECoreCount NOTIFY eCoreCountChanged)
    Q_PROPERTY(int pCoreCount READ pCoreCount WRITE setPCoreCount NOTIFY pCoreCountChanged)
    // Derived: notifies whenever cpuUsage or powerDraw notifies.
    Q_PROPERTY(double efficiencyRatio READ efficiencyRatio NOTIFY efficiencyRatioChanged)
    Q_PROPERTY(double huggingFaceCacheSizeInGB READ huggingFaceCacheSizeInGB WRITE setHuggingFaceCacheSizeInGB NOTIFY huggingFaceCacheSizeInGBChanged)

public:
    // The process-wide instance, created on first use with the live readers;
    // creation starts the 1-second sampling timer.
    static SystemStatsProvider& shared();
    static bool hasShared();

    // An instance on the given readers (tests, benchmarks). With startPolling
    // false no timer is scheduled and samples run only when updateStats() is called.
    explicit SystemStatsProvider(SystemReaders readers, bool startPolling = true, QObject* parent = nullptr);
    ~SystemStatsProvider() override;

    // ---- Observable properties
    double cpuUsage() const { return m_cpuUsage; }
    const QList<double>& cpuHistory() const { return m_cpuHistory; }
    double eClusterUsage() const { return m_eClusterUsage; }
    double pClusterUsage() const { return m_pClusterUsage; }
    double aneUsage() const { return m_aneUsage; }
    double anePowerDraw() const { return m_anePowerDraw; }
    double aiVramUsed() const { return m_aiVramUsed; }
    double aiVramTotal() const { return m_aiVramTotal; }
    bool hostVramSplitAlert() const { return m_hostVramSplitAlert; }
    double gpuUsage() const { return m_gpuUsage; }
    int gpuCoreCount() const { return m_gpuCoreCount; }
    double memoryUsed() const { return m_memoryUsed; }
    double memoryTotal() const { return m_memoryTotal; }
    double memoryPressure() const { return m_memoryPressure; }
    double memoryWired() const { return m_memoryWired; }
    double memoryCompressed() const { return m_memoryCompressed; }
    double memoryApp() const { return m_memoryApp; }
    double memorySwap() const { return m_memorySwap; }
    double networkUpload() const { return m_networkUpload; }
    double networkDownload() const { return m_networkDownload; }
    const QString& localIP() const { return m_localIP; }
    const QString& publicIP() const { return m_publicIP; }
    double diskUsed() const { return m_diskUsed; }
    double diskTotal() const { return m_diskTotal; }
    double diskRead() const { return m_diskRead; }
    double diskWrite() const { return m_diskWrite; }
    const QList<vigil::ActiveConnection>& activeConnections() const { return m_activeConnections; }
    double socTemperature() const { return m_socTemperature; }
    double powerDraw() const { return m_powerDraw; }
    int batteryPercentage() const { return m_batteryPercentage; }
    bool batteryIsCharging() const { return m_batteryIsCharging; }
    int batteryTimeToEmpty() const { return m_batteryTimeToEmpty; }
    double batteryTemperature() const { return m_batteryTemperature; }
    bool isUnplugged() const { return m_isUnplugged; }
    bool forceTurboCooling() const { return m_forceTurboCooling; }
    const QList<double>& fanRPMs() const { return m_fanRPMs; }
    double ssdTemperature() const { return m_ssdTemperature; }
    double gpuTemperature() const { return m_gpuTemperature; }
    double throttlingStatus() const { return m_throttlingStatus; }
    bool isLowPowerModeEnabled() const { return m_isLowPowerModeEnabled; }
    double optimizedMemoryReleased() const { return m_optimizedMemoryReleased; }
    double cleanedJunkTotal() const { return m_cleanedJunkTotal; }
    QTimer* timer() const { return m_timer; }
    const std::optional<vigil::NetworkByteSums>& lastNetworkStats() const { return m_lastNetworkStats; }
    const QVector<qint32>& previousCpuInfo() const { return m_previousCpuInfo; }
    quint32 previousCpuCount() const { return m_previousCpuCount; }
    int eCoreCount() const { return m_eCoreCount; }
    int pCoreCount() const { return m_pCoreCount; }
    double huggingFaceCacheSizeInGB() const { return m_huggingFaceCacheSizeInGB; }

    void setCpuUsage(double value);
    void setCpuHistory(const QList<double>& value);
    void setEClusterUsage(double value);
    void setPClusterUsage(double value);
    void setAneUsage(double value);
    void setAnePowerDraw(double value);
    void setAiVramUsed(double value);
    void setAiVramTotal(double value);
    void setHostVramSplitAlert(bool value);
    void setGpuUsage(double value);
    void setGpuCoreCount(int value);
    void setMemoryUsed(double value);
    void setMemoryTotal(double value);
    void setMemoryPressure(double value);
    void setMemoryWired(double value);
    void setMemoryCompressed(double value);
    void setMemoryApp(double value);
    void setMemorySwap(double value);
    void setNetworkUpload(double value);
    void setNetworkDownload(double value);
    void setLocalIP(const QString& value);
    void setPublicIP(const QString& value);
    void setDiskUsed(double value);
    void setDiskTotal(double value);
    void setDiskRead(double value);
    void setDiskWrite(double value);
    void setActiveConnections(const QList<vigil::ActiveConnection>& value);
    void setSocTemperature(double value);
    void setPowerDraw(double value);
    void setBatteryPercentage(int value);
    void setBatteryIsCharging(bool value);
    void setBatteryTimeToEmpty(int value);
    void setBatteryTemperature(double value);
    void setIsUnplugged(bool value);
    void setForceTurboCooling(bool value);
    void setFanRPMs(const QList<double>& value);
    void setSsdTemperature(double value);
    void setGpuTemperature(double value);
    void setThrottlingStatus(double value);
    void setIsLowPowerModeEnabled(bool value);
    void setOptimizedMemoryReleased(double value);
    void setCleanedJunkTotal(double value);
    void setTimer(QTimer* value);
    void setLastNetworkStats(const std::optional<vigil::NetworkByteSums>& value);
    void setPreviousCpuInfo(const QVector<qint32>& value);
    void setPreviousCpuCount(quint32 value);
    void setECoreCount(int value);
    void setPCoreCount(int value);
    void setHuggingFaceCacheSizeInGB(double value);

    // Not observable by itself: the constant temperature-sensor reader.
    HIDMonitor* hidMonitor() const { return m_hidMonitor.get(); }

    // ---- Derived figures
    // cpuUsage per watt; a power draw of 0 or less counts as 1.
    double efficiencyRatio() const;
    // The persisted exponential averages (0 = none yet), stored in the
    // settings on every sample that computes loads.
    double baselineCpuUsage() const;
    double baselineTemp() const;

    // ---- Sampling
    // Schedules the repeating 1.0 s timer; each firing queues one updateStats()
    // on the main thread. Called once, at creation.
    void startPolling();
    // One full sample, in order: CPU, memory, network, sensors, battery, disk,
    // addresses, connections, low-power scaling, drawn figures, graphics cores, CPU alert.
    void updateStats();

    void determineCoreCounts();
    void updateCPU();
    void updateMemory();
    void updateNetwork();

    // Steps 8 to 10 of a sample, callable on their own.
    void applyLowPowerScaling();
    void updateDrawnFigures();
    void updateGpuCoreCount();

    // ---- Samplers and operations of the sensor, battery, disk, address and alert work
    void updateSensors();
    void updateBattery();
    void updateDisk();
    void updateIPs();
    void updateConnections();
    void checkCPUAlerts();

    std::optional<BatteryInfo> getBatteryInfo() const;
    bool isCompilerRunning();
    void updateHuggingFaceCacheSize();
    // Asynchronous: completes about 2.5 s after the call, then calls done (on
    // the main thread, while the provider lives) with false when the purge was
    // refused (nothing touched, nothing booked) and true otherwise.
    void purgeHuggingFaceCache(std::function<void(bool purged)> done = {});
    // Asynchronous: kills the process of a listed connection, then relists.
    void killConnectionProcess(const QString& pid);
    // Writes the processor history as CSV into the temporary folder; the file's
    // path, or nullopt when writing failed.
    std::optional<QString> exportHistoryToCSV();
    // Asynchronous: completes about 1.5 s after the call, then calls done
    // (on the main thread, after the memory figures were resampled).
    void optimizeMemory(std::function<void()> done = {});
    // Asynchronous: completes about 2 s after the call, then calls done.
    void cleanJunkFiles(double amountInGB, std::function<void()> done = {});

    // ---- Machine description
    MachineHardwareInfo getHardwareInfo() const;

    const SystemReaders& readers() const { return m_readers; }

    // Moves the slow parts of sampling (the connection table or the
    // open-files tool, the model-download cache walk, the process listing of
    // the compiler check) onto a worker thread. Each sample is then published
    // on the main thread, in the usual order, once its slow parts are in;
    // timer firings that fall due meanwhile are skipped. sockets, when given,
    // lists the connections from /proc instead of the open-files tool (which
    // stays the fallback where /proc/net cannot be read).
    void enableBackgroundSampling(std::shared_ptr<TcpSocketTable> sockets);
    bool samplesInBackground() const { return m_worker != nullptr; }
    // The established-connection list has one reader on screen, the Network
    // page. On demand, samples walk the connection table only while such a
    // reader is shown (each one says so with wantConnections(true), and
    // wantConnections(false) when it goes out of sight); the first reader to
    // come gets a fresh list at once. Off (the default), every sample reads it.
    void setConnectionsOnDemand(bool on) { m_connectionsOnDemand = on; }
    void wantConnections(bool want);
    bool readsConnections() const { return !m_connectionsOnDemand || m_connectionReaders > 0; }
    // Waits until the worker has nothing left to do (tests, benchmarks); the
    // results are published by the event loop afterwards.
    void waitForWorker();

signals:
    void cpuUsageChanged();
    void cpuHistoryChanged();
    void eClusterUsageChanged();
    void pClusterUsageChanged();
    void aneUsageChanged();
    void anePowerDrawChanged();
    void aiVramUsedChanged();
    void aiVramTotalChanged();
    void hostVramSplitAlertChanged();
    void gpuUsageChanged();
    void gpuCoreCountChanged();
    void memoryUsedChanged();
    void memoryTotalChanged();
    void memoryPressureChanged();
    void memoryWiredChanged();
    void memoryCompressedChanged();
    void memoryAppChanged();
    void memorySwapChanged();
    void networkUploadChanged();
    void networkDownloadChanged();
    void localIPChanged();
    void publicIPChanged();
    void diskUsedChanged();
    void diskTotalChanged();
    void diskReadChanged();
    void diskWriteChanged();
    void activeConnectionsChanged();
    void socTemperatureChanged();
    void powerDrawChanged();
    void batteryPercentageChanged();
    void batteryIsChargingChanged();
    void batteryTimeToEmptyChanged();
    void batteryTemperatureChanged();
    void isUnpluggedChanged();
    void forceTurboCoolingChanged();
    void fanRPMsChanged();
    void ssdTemperatureChanged();
    void gpuTemperatureChanged();
    void throttlingStatusChanged();
    void isLowPowerModeEnabledChanged();
    void optimizedMemoryReleasedChanged();
    void cleanedJunkTotalChanged();
    void timerChanged();
    void lastNetworkStatsChanged();
    void previousCpuInfoChanged();
    void previousCpuCountChanged();
    void eCoreCountChanged();
    void pCoreCountChanged();
    void huggingFaceCacheSizeInGBChanged();
    void efficiencyRatioChanged();

private:
    // Creates the sensor reader and whatever else the samplers keep (creation only).
    void createSamplers();
    void updateBaselines();

    struct SlowParts;
    struct SlowSample;
    void requestSample(bool fromTimer);
    void runSample();
    void applyConnections(const CommandResult& result);

    std::unique_ptr<SerialWorker> m_worker;
    std::shared_ptr<SlowParts> m_slow;
    const SlowSample* m_prefetched = nullptr;  // during a published background sample
    bool m_sampleInFlight = false;
    bool m_sampleAgain = false;
    bool m_connectionsOnDemand = false;
    int m_connectionReaders = 0;

    SystemReaders m_readers;

    double m_cpuUsage = 0.0;
    QList<double> m_cpuHistory = QList<double>(60, 0.0);
    double m_eClusterUsage = 0.0;
    double m_pClusterUsage = 0.0;
    double m_aneUsage = 0.0;
    double m_anePowerDraw = 0.0;
    double m_aiVramUsed = 0.0;
    double m_aiVramTotal = 0.0;
    bool m_hostVramSplitAlert = false;
    double m_gpuUsage = 0.0;
    int m_gpuCoreCount = 16;
    double m_memoryUsed = 0.0;
    double m_memoryTotal = 0.0;
    double m_memoryPressure = 0.0;
    double m_memoryWired = 0.0;
    double m_memoryCompressed = 0.0;
    double m_memoryApp = 0.0;
    double m_memorySwap = 0.0;
    double m_networkUpload = 0.0;
    double m_networkDownload = 0.0;
    QString m_localIP = QStringLiteral("127.0.0.1");
    QString m_publicIP = QStringLiteral("Checking...");
    double m_diskUsed = 0.0;
    double m_diskTotal = 0.0;
    double m_diskRead = 0.0;
    double m_diskWrite = 0.0;
    QList<vigil::ActiveConnection> m_activeConnections;
    double m_socTemperature = 0.0;
    double m_powerDraw = 0.0;
    int m_batteryPercentage = 0;
    bool m_batteryIsCharging = false;
    int m_batteryTimeToEmpty = 0;
    double m_batteryTemperature = 0.0;
    bool m_isUnplugged = false;
    bool m_forceTurboCooling = false;
    QList<double> m_fanRPMs{0.0};
    double m_ssdTemperature = 0.0;
    double m_gpuTemperature = 0.0;
    double m_throttlingStatus = 0.0;
    bool m_isLowPowerModeEnabled = false;
    double m_optimizedMemoryReleased = 0.0;
    double m_cleanedJunkTotal = 0.0;
    QTimer* m_timer = nullptr;
    std::optional<vigil::NetworkByteSums> m_lastNetworkStats;
    QVector<qint32> m_previousCpuInfo;
    quint32 m_previousCpuCount = 0;
    int m_eCoreCount = 0;
    int m_pCoreCount = 0;
    double m_huggingFaceCacheSizeInGB = 0.0;
    std::shared_ptr<HIDMonitor> m_hidMonitor;
};

// "VGL-" + the first 8 decimal digits of the hash's magnitude + "-SYS".
QString pseudoSerialFromHash(qint64 hash);

}  // namespace vigil
