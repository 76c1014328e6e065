/*
 * Measures developer cache folders and installed toolchain versions under the home folder, and
 * deletes them on request. A timer runs runCycle, which chains scanCaches and then
 * scanSDKVersions. Each does its disk work on a single-thread pool and posts the results back to
 * this object's thread, where the properties are set and signals fire. In demo mode the same calls
 * write sample figures without touching the disk. With an unusable home nothing is measured or
 * deleted, and done is called at once. Deletions queue on the same worker behind any scan and
 * rescan afterwards.
 */
#include "services/BuildCacheService.h"

#include <QDir>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>

#include "core/clock.h"
#include "core/main_thread.h"
#include "core/observable.h"
#include "platform/folder_walk.h"
#include "services/LocalAIService.h"

namespace vigil {

namespace {

// Set only inside shared(), so hasShared can tell whether the instance exists without creating it.
BuildCacheService* g_shared = nullptr;

void consoleLine(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString joined(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path with no slash, or only a leading one, has "/" as its parent: "/opt" gives "/", and
    // "/a/b" gives "/a".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Takes everything after the last slash; a path with no slash comes back whole, because
// lastIndexOf gives -1.
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// An empty name counts as hidden, so a path ending in '/' never passes as a version folder.
bool isHidden(const QString& name) { return name.isEmpty() || name.startsWith(QLatin1Char('.')); }

SDKVersionInfo measuredVersion(const QString& manager, const QString& tool, const QString& folder,
                               const QString& version, const QDateTime& scanTime) {
    const QString path = joined(folder, version);
    SDKVersionInfo info;
    info.manager = manager;
    info.name = tool;
    info.version = version;
    info.path = path;
    info.sizeBytes = fs::folderSize(path);
    // When the modification time cannot be read, the scan time is used, so that version sorts as
    // the most recently used.
    info.lastAccessDate = fs::modificationTime(path).value_or(scanTime);
    return info;
}

// Versions of every tool folder directly under `root` (mise and asdf layout).
void collectToolFolders(const QString& manager, const QString& root, const QDateTime& scanTime,
                        QList<SDKVersionInfo>& out) {
    const auto tools = fs::listChildren(root, false);
    // A missing or unreadable root adds nothing.
    if (!tools) return;
    for (const QString& tool : *tools) {
        const QString toolFolder = joined(root, tool);
        const auto versions = fs::listChildren(toolFolder, false);
        if (!versions) continue;
        for (const QString& version : *versions)
            out.append(measuredVersion(manager, tool, toolFolder, version, scanTime));
    }
}

}  // namespace

BuildCacheService& BuildCacheService::shared() {
    // Polling starts inside the one-time initializer, so the first call to shared() also starts
    // the measuring.
    static BuildCacheService* instance = [] {
        auto* service = new BuildCacheService;
        service->startPolling();
        g_shared = service;
        return service;
    }();
    return *instance;
}

bool BuildCacheService::hasShared() { return g_shared != nullptr; }

BuildCacheService::BuildCacheService(QObject* parent) : QObject(parent) {
    // With a single thread the jobs run one at a time in submission order, so scans and deletions
    // never overlap.
    m_worker.setMaxThreadCount(1);
}

BuildCacheService::~BuildCacheService() {
    // Jobs still queued are dropped and the running one is waited for, so no job outlives the
    // object.
    m_worker.clear();
    m_worker.waitForDone();
}

qint64 BuildCacheService::cacheSize(CacheFolder folder) const { return m_sizes[static_cast<size_t>(folder)]; }

qint64 BuildCacheService::sampleSize(CacheFolder folder) {
    switch (folder) {
    // The fixed sizes demo mode shows instead of measured ones.
    case CacheFolder::DerivedData: return 42'450'000'000;
    case CacheFolder::SwiftPM: return 8'210'000'000;
    case CacheFolder::Npm: return 4'120'000'000;
    case CacheFolder::Cargo: return 9'560'000'000;
    case CacheFolder::Go: return 3'420'000'000;
    case CacheFolder::FinalCut: return 18'450'000'000;
    case CacheFolder::DaVinci: return 34'820'000'000;
    case CacheFolder::Adobe: return 27'110'000'000;
    }
    return 0;
}

QList<SDKVersionInfo> BuildCacheService::sampleSDKVersions(const QDateTime& now) {
    constexpr qint64 day = 86'400;
    // Sample dates are counted back from now, so the list always looks recently scanned.
    return {
        {QStringLiteral("nvm"), QStringLiteral("node"), QStringLiteral("v18.16.0"),
         QStringLiteral("~/.nvm/versions/node/v18.16.0"), 188'743'680, now.addSecs(-45 * day)},
        {QStringLiteral("nvm"), QStringLiteral("node"), QStringLiteral("v20.9.0"),
         QStringLiteral("~/.nvm/versions/node/v20.9.0"), 199'229'440, now.addSecs(-2 * day)},
        {QStringLiteral("mise"), QStringLiteral("python"), QStringLiteral("3.11.4"),
         QStringLiteral("~/.local/share/mise/installs/python/3.11.4"), 314'572'800, now.addSecs(-90 * day)},
        {QStringLiteral("asdf"), QStringLiteral("golang"), QStringLiteral("1.20.5"),
         QStringLiteral("~/.asdf/installs/golang/1.20.5"), 419'430'400, now.addSecs(-120 * day)},
    };
}

void BuildCacheService::setCacheSize(CacheFolder folder, qint64 bytes) {
    // Emits the folder's own signal only when assign reports that the value changed.
    if (!assign(m_sizes[static_cast<size_t>(folder)], bytes)) return;
    switch (folder) {
    case CacheFolder::DerivedData: emit derivedDataSizeChanged(); break;
    case CacheFolder::SwiftPM: emit spmCacheSizeChanged(); break;
    case CacheFolder::Npm: emit npmCacheSizeChanged(); break;
    case CacheFolder::Cargo: emit cargoCacheSizeChanged(); break;
    case CacheFolder::Go: emit goCacheSizeChanged(); break;
    case CacheFolder::FinalCut: emit finalCutCacheSizeChanged(); break;
    case CacheFolder::DaVinci: emit davinciCacheSizeChanged(); break;
    case CacheFolder::Adobe: emit adobeCacheSizeChanged(); break;
    }
}

void BuildCacheService::setFoundSDKVersions(const QList<SDKVersionInfo>& list, bool fromDisk) {
    m_sdkVersions = list;
    m_sdkVersionsFromDisk = fromDisk;
    emit foundSDKVersionsChanged();  // a list of records: every write notifies
}

bool BuildCacheService::demoMode() { return LocalAIService::shared().demoMode(); }

QString BuildCacheService::homeFolder() const {
    // A nonempty override replaces the user's home folder for every measurement and deletion.
    return m_homeOverride.isEmpty() ? fs::currentHomeFolder() : m_homeOverride;
}

std::optional<QString> BuildCacheService::usableHome() {
    const QString home = homeFolder();
    const QString problem = fs::homeFolderProblem(home);
    // An empty problem means the home is usable; forgetting the last problem lets it be reported
    // again if it comes back.
    if (problem.isEmpty()) {
        m_lastHomeProblem.clear();
        return QDir::cleanPath(home);
    }
    // Said once, not on every 5-second cycle.
    if (problem != m_lastHomeProblem) {
        consoleLine(QStringLiteral("Cache service measures and deletes nothing: ") + problem);
        m_lastHomeProblem = problem;
    }
    return std::nullopt;
}

std::optional<QString> BuildCacheService::workingHome(const Done& done, const std::function<void()>& demoStep) {
    std::optional<QString> home;
    if (demoMode())
        demoStep();
    else
        home = usableHome();
    // In demo mode home stays empty as well, so done runs right after the demo step. On both paths
    // the caller then returns without submitting any work.
    if (!home && done) done();
    return home;
}

void BuildCacheService::submit(std::function<void()> job) { m_worker.start(std::move(job)); }

void BuildCacheService::post(std::function<void()> fn) {
    // Queued, so the function runs on this object's thread in a later event-loop pass and never on
    // the worker.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void BuildCacheService::startPolling() {
    // A second call changes nothing, so there is only ever one timer.
    if (m_timer) return;
    m_timer = new QTimer(this);
    m_timer->setInterval(PollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { runCycle(); });
    m_timer->start();
    // The first cycle is requested at once instead of after one full interval.
    runOnMain([this] { runCycle(); }, this);
}

bool BuildCacheService::runCycle() {
    // Walks of a large home can outlast the interval; ticks then pass until
    // the cycle under way has published.
    if (m_cycleRunning) return false;
    m_cycleRunning = true;
    scanCaches([this] {
        scanSDKVersions([this] {
            // Cleared only when the SDK scan's done runs, which also happens in demo mode and with
            // an unusable home, so the flag cannot stay set on those paths.
            m_cycleRunning = false;
            emit cycleFinished();
        });
    });
    return true;
}

void BuildCacheService::scanCaches(Done done) {
    const auto home = workingHome(done, [this] {
        for (const CacheFolderRow& row : cacheFolderTable()) setCacheSize(row.folder, sampleSize(row.folder));
    });
    if (!home) return;
    submit([this, home = *home, done = std::move(done)] {
        for (const CacheFolderRow& row : cacheFolderTable()) {
            const qint64 bytes = fs::folderSize(joined(home, row.measured));
            // Each size is posted as soon as it is measured, so the figures arrive folder by
            // folder.
            post([this, folder = row.folder, bytes] { setCacheSize(folder, bytes); });
        }
        // Queued after all the size posts, so done runs only once every size has been set.
        post([done] {
            if (done) done();
        });
    });
}

void BuildCacheService::scanSDKVersions(Done done) {
    const auto home = workingHome(done, [this] {
        // Samples are written only while the list is empty, so a deletion made in demo mode is not
        // undone by a later cycle.
        if (m_sdkVersions.isEmpty()) setFoundSDKVersions(sampleSDKVersions(Clock::shared().now()), false);
    });
    if (!home) return;
    // Taken before submitting; it becomes the date of any version whose modification time cannot
    // be read.
    const QDateTime scanTime = Clock::shared().now();
    submit([this, home = *home, scanTime, done = std::move(done)] {
        const QList<SDKVersionInfo> found = collectSDKVersions(home, scanTime);
        post([this, found, done] {
            // fromDisk true marks the list as a real scan, which purgeSDKVersion requires before
            // deleting anything.
            setFoundSDKVersions(found, true);
            if (done) done();
        });
    });
}

QList<SDKVersionInfo> BuildCacheService::collectSDKVersions(const QString& home, const QDateTime& scanTime) {
    QList<SDKVersionInfo> found;
    const QString nvmRoot = joined(home, ToolchainRoots::Nvm);
    if (const auto versions = fs::listChildren(nvmRoot, false)) {
        // Under the nvm root only entries that start with 'v' count as node versions.
        for (const QString& version : *versions)
            if (version.startsWith(QLatin1Char('v')))
                found.append(measuredVersion(QStringLiteral("nvm"), QStringLiteral("node"), nvmRoot, version, scanTime));
    }
    collectToolFolders(QStringLiteral("mise"), joined(home, ToolchainRoots::Mise), scanTime, found);
    collectToolFolders(QStringLiteral("asdf"), joined(home, ToolchainRoots::Asdf), scanTime, found);
    // Oldest first. Because the sort is stable, equal dates keep the discovery order: nvm, then
    // mise, then asdf.
    std::stable_sort(found.begin(), found.end(), [](const SDKVersionInfo& a, const SDKVersionInfo& b) {
        return a.lastAccessDate < b.lastAccessDate;
    });
    return found;
}

bool BuildCacheService::isToolchainVersionPath(const QString& home, const QString& path) {
    // Only absolute, already-normal paths pass: a path containing ".." or "//" fails, because
    // cleanPath would change it.
    if (!path.startsWith(QLatin1Char('/')) || QDir::cleanPath(path) != path) return false;
    if (isHidden(lastComponent(path))) return false;
    const QString parent = parentOf(path);
    const QString cleanHome = QDir::cleanPath(home);

    const QString nvmRoot = joined(cleanHome, ToolchainRoots::Nvm);
    const QStringList toolRoots = {joined(cleanHome, ToolchainRoots::Mise), joined(cleanHome, ToolchainRoots::Asdf)};

    // As written: directly inside the nvm root, or inside a visible tool
    // folder of the mise or asdf root.
    QString root;
    // With nvm root R, "R/v20.9.0" has parent R. With mise root M, "M/python/3.11.4" has
    // grandparent M and the visible tool folder "python".
    if (parent == nvmRoot) {
        root = nvmRoot;
    } else if (toolRoots.contains(parentOf(parent)) && !isHidden(lastComponent(parent))) {
        root = parentOf(parent);
    } else {
        return false;
    }

    // Resolved: links in the parent must not lead the deletion elsewhere.
    const auto resolvedParent = fs::resolvedPath(parent);
    const auto resolvedRoot = fs::resolvedPath(root);
    if (!resolvedParent || !resolvedRoot) return false;
    // For nvm the resolved parent must be the resolved root itself. For mise and asdf the resolved
    // tool folder must sit directly in the resolved root and be a directory.
    if (root == nvmRoot) return *resolvedParent == *resolvedRoot;
    return parentOf(*resolvedParent) == *resolvedRoot && fs::isDirectory(parent);
}

void BuildCacheService::purge(CacheFolder folder, Done done) {
    // In demo mode only the shown size drops to zero.
    const auto home = workingHome(done, [this, folder] { setCacheSize(folder, 0); });
    if (!home) return;
    const CacheFolderRow row = cacheFolderRow(folder);
    submit([this, home = *home, row, done = std::move(done)]() mutable {
        if (row.style == CachePurgeStyle::Children) {
            // A linked cache folder is left alone: emptying it would delete
            // whatever the link points at.
            for (const QString& relative : row.purged) fs::removeChildren(joined(home, relative));
        } else {
            // A linked folder is removed as a link; its target stays.
            for (const QString& relative : row.purged) fs::removeAll(joined(home, relative));
        }
        // Rescans afterwards and hands done on, so the caller hears back once the new sizes are
        // published.
        post([this, done = std::move(done)]() mutable { scanCaches(std::move(done)); });
    });
}

void BuildCacheService::purgeSDKVersion(const QString& path, Done done) {
    const auto home = workingHome(done, [this, &path] {
        QList<SDKVersionInfo> kept;
        for (const SDKVersionInfo& info : m_sdkVersions)
            if (info.path != path) kept.append(info);
        setFoundSDKVersions(kept, m_sdkVersionsFromDisk);
    });
    if (!home) return;
    // Decided on this thread from the current list: only a path from a real scan can be deleted,
    // never a demo sample.
    const bool listed = m_sdkVersionsFromDisk &&
                        std::any_of(m_sdkVersions.cbegin(), m_sdkVersions.cend(),
                                    [&](const SDKVersionInfo& info) { return info.path == path; });
    submit([this, home = *home, path, listed, done = std::move(done)]() mutable {
        // The path is checked again on the worker, right before anything is removed.
        if (listed && isToolchainVersionPath(home, path)) {
            fs::removeAll(path);  // an alias link goes as a link; its target stays
        } else {
            post([path] { consoleLine(QStringLiteral("Refused to delete a path that is not a listed toolchain version: ") + path); });
        }
        // Rescans either way, so the list matches the disk; done arrives through that scan.
        post([this, done = std::move(done)]() mutable { scanSDKVersions(std::move(done)); });
    });
}

void BuildCacheService::purgeCache(const QString& path) {
    // Only the shown sizes are reset here, nothing is removed from disk, and a path containing
    // both words counts as huggingface.
    if (path.contains(QLatin1String("huggingface"))) {
        VIGIL_SET(m_huggingfaceCacheSizeGB, 0.0, huggingfaceCacheSizeGBChanged);
    } else if (path.contains(QLatin1String("ollama"))) {
        VIGIL_SET(m_ollamaCacheSizeGB, 0.0, ollamaCacheSizeGBChanged);
    }
}

}  // namespace vigil
