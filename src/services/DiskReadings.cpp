/*
 * Reads disk figures for the volume holding the home folder, and measures or empties the
 * model-download cache beneath it. diskCapacity turns byte counts into GB and subtracts what has
 * been booked as cleaned. measureHuggingFaceCache keeps the placeholder size whenever no real size
 * is found. purgeHuggingFaceCacheFolder checks the home and the cache folder before removing the
 * folder's children. drawDiskRates gives random rates, not readings.
 */
#include "services/DiskReadings.h"

#include "platform/incremental_folder_size.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "core/console_line.h"
#include "core/random_source.h"
#include "platform/file_system_sizes.h"

namespace vigil {

QString homeFolder() { return qEnvironmentVariable("HOME"); }

QString huggingFaceCacheFolder(const QString& home) { return home + QStringLiteral("/.cache/huggingface/hub"); }

std::optional<DiskCapacityGB> diskCapacity(const QString& home, double cleanedJunkTotalGB) {
    // An empty home falls back to Qt's home path, so an unset $HOME still yields a figure.
    const auto capacity = volumeCapacity(home.isEmpty() ? QDir::homePath() : home);
    if (!capacity) return std::nullopt;
    DiskCapacityGB out;
    out.total = static_cast<double>(capacity->totalBytes) / DiskFigures::kBytesPerGB;
    // Free space above the total would wrap the unsigned subtraction, so used bytes become 0
    // instead.
    const quint64 usedBytes = capacity->totalBytes > capacity->freeBytes ? capacity->totalBytes - capacity->freeBytes : 0;
    // Example: a total of 500 GB, 120 free and 10 cleaned give 370; cleaning more than is used
    // still gives 5.
    out.used = std::max(static_cast<double>(usedBytes) / DiskFigures::kBytesPerGB - cleanedJunkTotalGB,
                        DiskFigures::kMinimumUsedGB);
    return out;
}

CacheMeasurement measureHuggingFaceCache(const QString& home, IncrementalFolderSize* walk) {
    CacheMeasurement m;
    const QString folder = huggingFaceCacheFolder(home);
    if (!existsNoFollow(folder)) return m;
    const auto size = walk ? walk->measure(folder) : folderSize(folder);
    // A failed walk keeps the placeholder and an item count of 0.
    if (!size) return m;
    m.itemsWalked = size->items;
    // A walk of 0 bytes keeps the placeholder but still records how many items were walked.
    if (size->bytes > 0) m.sizeGB = static_cast<double>(size->bytes) / DiskFigures::kBytesPerGB;
    return m;
}

std::pair<double, double> drawDiskRates(RandomSource& random) {
    // Each draw scales one uniform value, so reads span 0.1 to 5.0 MB/s and writes span 0.1 to 2.0
    // MB/s.
    const double read = 0.1 + 4.9 * random.uniform(0.0, 1.0);
    const double write = 0.1 + 1.9 * random.uniform(0.0, 1.0);
    return {read, write};
}

CachePurgeOutcome purgeHuggingFaceCacheFolder(const QString& home) {
    const auto refuse = [](const QString& why) {
        consoleLine(QStringLiteral("Refusing to purge the model cache: ") + why);
        return CachePurgeOutcome::Refused;
    };
    if (home.isEmpty()) return refuse(QStringLiteral("the home folder is not set"));
    if (!QDir::isAbsolutePath(home)) return refuse(QStringLiteral("the home folder is not an absolute path"));
    if (QDir::cleanPath(home) == QLatin1String("/")) return refuse(QStringLiteral("the home folder is \"/\""));
    const QFileInfo homeInfo(home);
    if (!homeInfo.isDir()) return refuse(QStringLiteral("the home folder does not exist"));

    const QString folder = huggingFaceCacheFolder(home);
    // Tested before any refusal, so a missing folder is reported as Absent without logging and
    // without being created.
    if (!existsNoFollow(folder)) return CachePurgeOutcome::Absent;
    const QFileInfo info(folder);
    // The link test comes before isDir, because QFileInfo::isDir follows links.
    if (info.isSymLink()) return refuse(folder + QStringLiteral(" is a link"));
    if (!info.isDir()) return refuse(folder + QStringLiteral(" is not a folder"));
    const QString realHome = homeInfo.canonicalFilePath();
    const QString realFolder = info.canonicalFilePath();
    // The trailing slash stops a home of /home/al from accepting /home/alice. A home that resolves
    // to "/" is used as it stands, because appending a slash would match nothing.
    if (realHome.isEmpty() || realFolder.isEmpty() ||
        !realFolder.startsWith(realHome == QLatin1String("/") ? realHome : realHome + QLatin1Char('/')))
        return refuse(folder + QStringLiteral(" lies outside the home folder"));

    const QStringList children =
        QDir(realFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Children are listed from the resolved folder, and results of the removals are not checked,
    // so Emptied is returned even if some items remain.
    for (const QString& name : children) removeTreeNoFollow(realFolder + QLatin1Char('/') + name);
    return CachePurgeOutcome::Emptied;
}

}  // namespace vigil
