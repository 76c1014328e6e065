#pragma once
// Developer and creative-application caches: sizes, purges, and the audit of
// toolchain versions installed by nvm, mise and asdf. One shared instance,
// polling every 5 s. While the local AI service's demo switch is on, nothing
// on disk is read or deleted: sample figures are published instead.
//
// Folder walks and removals run on one worker thread, one job at a time;
// every field is written on the main thread, in the order of the folder table.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>

#include "platform/cache_folders.h"
#include "services/SDKVersionInfo.h"

namespace vigil {

class BuildCacheService : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 derivedDataSize READ derivedDataSize NOTIFY derivedDataSizeChanged)
    Q_PROPERTY(qint64 spmCacheSize READ spmCacheSize NOTIFY spmCacheSizeChanged)
    Q_PROPERTY(qint64 npmCacheSize READ npmCacheSize NOTIFY npmCacheSizeChanged)
    Q_PROPERTY(qint64 cargoCacheSize READ cargoCacheSize NOTIFY cargoCacheSizeChanged)
    Q_PROPERTY(qint64 goCacheSize READ goCacheSize NOTIFY goCacheSizeChanged)
    Q_PROPERTY(qint64 finalCutCacheSize READ finalCutCacheSize NOTIFY finalCutCacheSizeChanged)
    Q_PROPERTY(qint64 davinciCacheSize READ davinciCacheSize NOTIFY davinciCacheSizeChanged)
    Q_PROPERTY(qint64 adobeCacheSize READ adobeCacheSize NOTIFY adobeCacheSizeChanged)
    Q_PROPERTY(QList<vigil::SDKVersionInfo> foundSDKVersions READ foundSDKVersions NOTIFY foundSDKVersionsChanged)
    Q_PROPERTY(double huggingfaceCacheSizeGB READ huggingfaceCacheSizeGB NOTIFY huggingfaceCacheSizeGBChanged)
    Q_PROPERTY(double ollamaCacheSizeGB READ ollamaCacheSizeGB NOTIFY ollamaCacheSizeGBChanged)

public:
    // Called on the main thread when an operation has finished.
    using Done = std::function<void()>;

    static constexpr int PollIntervalMs = 5000;

    // The process-wide service; the first use creates it and starts polling.
    static BuildCacheService& shared();
    static bool hasShared();

    // A service that does not poll until startPolling() (tests build their own).
    explicit BuildCacheService(QObject* parent = nullptr);
    ~BuildCacheService() override;

    qint64 derivedDataSize() const { return cacheSize(CacheFolder::DerivedData); }
    qint64 spmCacheSize() const { return cacheSize(CacheFolder::SwiftPM); }
    qint64 npmCacheSize() const { return cacheSize(CacheFolder::Npm); }
    qint64 cargoCacheSize() const { return cacheSize(CacheFolder::Cargo); }
    qint64 goCacheSize() const { return cacheSize(CacheFolder::Go); }
    qint64 finalCutCacheSize() const { return cacheSize(CacheFolder::FinalCut); }
    qint64 davinciCacheSize() const { return cacheSize(CacheFolder::DaVinci); }
    qint64 adobeCacheSize() const { return cacheSize(CacheFolder::Adobe); }
    qint64 cacheSize(CacheFolder folder) const;
    const QList<SDKVersionInfo>& foundSDKVersions() const { return m_sdkVersions; }
    double huggingfaceCacheSizeGB() const { return m_huggingfaceCacheSizeGB; }
    double ollamaCacheSizeGB() const { return m_ollamaCacheSizeGB; }

    // Figures published while the demo switch is on.
    static qint64 sampleSize(CacheFolder folder);
    static QList<SDKVersionInfo> sampleSDKVersions(const QDateTime& now);

    // Starts the 5-second timer and one cycle as soon as the main thread is free.
    void startPolling();
    bool isPolling() const { return m_timer != nullptr; }
    int pollIntervalMs() const { return m_timer ? m_timer->interval() : -1; }

    // One polling cycle: cache sizes, then toolchain versions. A cycle still
    // under way is not joined by another: returns false and starts nothing.
    bool runCycle();
    bool isCycleRunning() const { return m_cycleRunning; }

    void scanCaches(Done done = {});
    void scanSDKVersions(Done done = {});

    // Delete one cache and re-measure all eight (demo off), or set its figure
    // to 0 (demo on).
    void purge(CacheFolder folder, Done done = {});
    void purgeDerivedData(Done done = {}) { purge(CacheFolder::DerivedData, std::move(done)); }
    void purgeSPMCache(Done done = {}) { purge(CacheFolder::SwiftPM, std::move(done)); }
    void purgeNpmCache(Done done = {}) { purge(CacheFolder::Npm, std::move(done)); }
    void purgeCargoCache(Done done = {}) { purge(CacheFolder::Cargo, std::move(done)); }
    void purgeGoCache(Done done = {}) { purge(CacheFolder::Go, std::move(done)); }
    void purgeFinalCutCache(Done done = {}) { purge(CacheFolder::FinalCut, std::move(done)); }
    void purgeDavinciCache(Done done = {}) { purge(CacheFolder::DaVinci, std::move(done)); }
    void purgeAdobeCache(Done done = {}) { purge(CacheFolder::Adobe, std::move(done)); }

    // Deletes one listed toolchain version and rescans (demo off), or drops the
    // entries with that path (demo on).
    void purgeSDKVersion(const QString& path, Done done = {});

    // Zeroes the Hugging Face or Ollama model-cache figure; deletes nothing.
    void purgeCache(const QString& path);

    // Home folder used for measuring and deleting; empty means the current
    // user's. Tests point it at fixture homes.
    void setHomeFolder(const QString& home) { m_homeOverride = home; }
    QString homeFolder() const;

    // The installed versions under `home`, oldest first (no demo data).
    static QList<SDKVersionInfo> collectSDKVersions(const QString& home, const QDateTime& scanTime);
    // Whether `path` names a version folder directly inside an install root or
    // tool folder under `home`, both as written and with its parent resolved.
    static bool isToolchainVersionPath(const QString& home, const QString& path);

signals:
    void derivedDataSizeChanged();
    void spmCacheSizeChanged();
    void npmCacheSizeChanged();
    void cargoCacheSizeChanged();
    void goCacheSizeChanged();
    void finalCutCacheSizeChanged();
    void davinciCacheSizeChanged();
    void adobeCacheSizeChanged();
    void foundSDKVersionsChanged();
    void huggingfaceCacheSizeGBChanged();
    void ollamaCacheSizeGBChanged();
    void cycleFinished();

private:
    void setCacheSize(CacheFolder folder, qint64 bytes);
    void setFoundSDKVersions(const QList<SDKVersionInfo>& list, bool fromDisk);
    static bool demoMode();
    // The checked home folder, or nothing (after one console line saying why).
    std::optional<QString> usableHome();
    // Where an operation works: in demo mode runs demoStep, calls done and
    // gives nothing; without a usable home calls done and gives nothing;
    // else gives the home folder (done is then the caller's to call).
    std::optional<QString> workingHome(const Done& done, const std::function<void()>& demoStep);
    // Queues work on the worker thread; jobs run one at a time, in order.
    void submit(std::function<void()> job);
    // Runs fn on the main thread (from the worker).
    void post(std::function<void()> fn);

    std::array<qint64, 8> m_sizes{};
    QList<SDKVersionInfo> m_sdkVersions;
    bool m_sdkVersionsFromDisk = false;
    double m_huggingfaceCacheSizeGB = 12.4;
    double m_ollamaCacheSizeGB = 18.2;
    QTimer* m_timer = nullptr;
    bool m_cycleRunning = false;
    QString m_homeOverride;
    QString m_lastHomeProblem;
    QThreadPool m_worker;
};

}  // namespace vigil
