#include "services/DiskReadings.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <filesystem>

#include "core/console_line.h"
#include "core/random_source.h"
#include "platform/file_system_sizes.h"

namespace vigil {

QString homeFolder() { return qEnvironmentVariable("HOME"); }

QString huggingFaceCacheFolder(const QString& home) { return home + QStringLiteral("/.cache/huggingface/hub"); }

std::optional<DiskCapacityGB> diskCapacity(const QString& home, double cleanedJunkTotalGB) {
    const auto capacity = volumeCapacity(home.isEmpty() ? QDir::homePath() : home);
    if (!capacity) return std::nullopt;
    DiskCapacityGB out;
    out.total = static_cast<double>(capacity->totalBytes) / DiskFigures::kBytesPerGB;
    const quint64 usedBytes = capacity->totalBytes > capacity->freeBytes ? capacity->totalBytes - capacity->freeBytes : 0;
    out.used = std::max(static_cast<double>(usedBytes) / DiskFigures::kBytesPerGB - cleanedJunkTotalGB,
                        DiskFigures::kMinimumUsedGB);
    return out;
}

CacheMeasurement measureHuggingFaceCache(const QString& home) {
    CacheMeasurement m;
    const QString folder = huggingFaceCacheFolder(home);
    if (!existsNoFollow(folder)) return m;
    const auto size = folderSize(folder);
    if (!size) return m;
    m.itemsWalked = size->items;
    if (size->bytes > 0) m.sizeGB = static_cast<double>(size->bytes) / DiskFigures::kBytesPerGB;
    return m;
}

std::pair<double, double> drawDiskRates(RandomSource& random) {
    const double read = 0.1 + 4.9 * random.uniform(0.0, 1.0);
    const double write = 0.1 + 1.9 * random.uniform(0.0, 1.0);
    return {read, write};
}

bool purgeHuggingFaceCacheFolder(const QString& home) {
    if (home.isEmpty() || QDir::cleanPath(home) == QLatin1String("/")) {
        consoleLine(QStringLiteral("Refusing to purge the model cache: the home folder is ") +
                    (home.isEmpty() ? QStringLiteral("not set") : QStringLiteral("\"/\"")));
        return false;
    }
    const QString folder = huggingFaceCacheFolder(home);
    if (!existsNoFollow(folder)) return true;
    const bool removed = removeTreeNoFollow(folder);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), ec);
    return removed;
}

}  // namespace vigil
