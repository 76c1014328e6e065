#pragma once
// Disk figures and the model-download cache folder.
#include <QString>
#include <optional>

namespace vigil {

class IncrementalFolderSize;

class RandomSource;

namespace DiskFigures {
inline constexpr double kPlaceholderCacheGB = 34.2;
inline constexpr double kMinimumUsedGB = 5.0;
inline constexpr double kBytesPerGB = 1073741824.0;  // 2^30
}  // namespace DiskFigures

// The user's home folder from $HOME, exactly as set (may be empty).
QString homeFolder();

// <home>/.cache/huggingface/hub
QString huggingFaceCacheFolder(const QString& home);

struct DiskCapacityGB {
    double total = 0;
    double used = 0;  // max(total − free − cleaned, 5)
};

// Capacity of the volume holding the home folder, less what has been booked
// as cleaned; nothing when the volume cannot be read.
std::optional<DiskCapacityGB> diskCapacity(const QString& home, double cleanedJunkTotalGB);

struct CacheMeasurement {
    double sizeGB = DiskFigures::kPlaceholderCacheGB;  // the placeholder when absent or empty
    quint64 itemsWalked = 0;
};

// Size of the cache folder in GB; 34.2 when it is absent, cannot be walked or
// holds 0 bytes. Symbolic links inside are never followed.
// With walk, folders unchanged since walk's previous measurement are not listed again.
CacheMeasurement measureHuggingFaceCache(const QString& home, IncrementalFolderSize* walk = nullptr);

// Disk read and write rates, MB/s: 0.1 + 4.9·r and 0.1 + 1.9·r′.
std::pair<double, double> drawDiskRates(RandomSource& random);

enum class CachePurgeOutcome {
    Emptied,  // the folder's contents were removed (items that would not go are skipped)
    Absent,   // there was no folder: nothing was touched or created
    Refused,  // nothing was touched; one console line says why
};

// Empties the cache folder: everything inside it is removed (a link inside is
// removed itself, never followed) and the folder itself stays. Refused when
// the home is not an absolute path to an existing folder other than "/", when
// the cache folder is a link or not a folder, and when the folder resolves to
// a place outside the home (a linked parent).
CachePurgeOutcome purgeHuggingFaceCacheFolder(const QString& home);

}  // namespace vigil
