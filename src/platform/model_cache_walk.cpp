#include "platform/model_cache_walk.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vigil::ModelCacheWalk {

namespace fs = std::filesystem;

namespace {
fs::path toPath(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }
QString fromPath(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.native())); }

bool isHidden(const fs::path& p) {
    const std::string name = p.filename().native();
    return !name.empty() && name[0] == '.';
}

// Strict containment by whole components: root itself is not inside.
bool strictlyInside(const fs::path& root, const fs::path& p) {
    auto r = root.begin();
    auto i = p.begin();
    for (; r != root.end(); ++r, ++i) {
        if (i == p.end() || *r != *i) return false;
    }
    return i != p.end();
}

fs::path withoutTrailingSeparator(fs::path p) {
    // "a/b/" iterates with an empty last element; drop it.
    std::string s = p.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}
}  // namespace

QString ollamaRoot(const QString& home) { return home + QStringLiteral("/.ollama/models/blobs"); }
QString huggingFaceRoot(const QString& home) { return home + QStringLiteral("/.cache/huggingface/hub"); }

QList<ModelCacheEntry> largeFiles(const QString& root, qint64 minBytes, const QString& type) {
    QList<ModelCacheEntry> found;
    // A root that is a link is not followed, as no link below it is: only a
    // real folder is walked (a link to "/" would otherwise walk the disk).
    struct stat rootStat {};
    if (::lstat(QFile::encodeName(root).constData(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) return found;
    std::error_code ec;
    // The default options never follow directory links.
    fs::recursive_directory_iterator it(toPath(root), fs::directory_options::skip_permission_denied, ec);
    if (ec) return found;
    const fs::recursive_directory_iterator end;
    while (it != end) {
        const fs::directory_entry& entry = *it;
        const fs::path path = entry.path();
        if (isHidden(path)) {
            std::error_code ignore;
            if (entry.is_directory(ignore) && !entry.is_symlink(ignore)) it.disable_recursion_pending();
        } else {
            struct stat st {};
            const QByteArray native = QByteArray::fromStdString(path.native());
            if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > minBytes) {
                found.append(ModelCacheEntry{fromPath(path.filename()), static_cast<qint64>(st.st_size),
                                             fromPath(path), type});
            }
        }
        it.increment(ec);
        if (ec) {
            // An unreadable item: skip it and go on with the rest of the walk.
            ec.clear();
            if (it == end) break;
        }
    }
    return found;
}

QList<ModelCacheEntry> scan(const QString& home) {
    QList<ModelCacheEntry> all = largeFiles(ollamaRoot(home), 50'000'000, QStringLiteral("Ollama"));
    all += largeFiles(huggingFaceRoot(home), 10'000'000, QStringLiteral("HuggingFace"));
    std::stable_sort(all.begin(), all.end(),
                     [](const ModelCacheEntry& a, const ModelCacheEntry& b) { return a.size > b.size; });
    return all;
}

bool isDeletableCacheItem(const QString& home, const QString& path) {
    if (home.isEmpty() || path.isEmpty()) return false;
    const fs::path p = toPath(path);
    if (!p.is_absolute()) return false;
    for (const fs::path& part : p) {
        if (part == "." || part == "..") return false;
    }
    const fs::path target = withoutTrailingSeparator(p);
    for (const QString& rootText : {ollamaRoot(home), huggingFaceRoot(home)}) {
        const fs::path root = withoutTrailingSeparator(toPath(rootText).lexically_normal());
        if (!strictlyInside(root, target.lexically_normal())) continue;
        // The folders on the way must still lead into the root's real location
        // (no folder swapped for a link since the scan).
        std::error_code ec;
        const fs::path realRoot = fs::canonical(root, ec);
        if (ec) return false;
        const fs::path realParent = fs::canonical(target.parent_path(), ec);
        if (ec) return false;
        if (realParent != realRoot && !strictlyInside(realRoot, realParent)) return false;
        struct stat st {};
        const QByteArray native = QByteArray::fromStdString(target.native());
        if (::lstat(native.constData(), &st) != 0) return false;
        return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
    }
    return false;
}

bool unlinkItem(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    return ::unlink(native.constData()) == 0;
}

}  // namespace vigil::ModelCacheWalk
