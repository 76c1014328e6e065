/*
 * Provides file-system helpers that never follow links: sizes, listings, kinds and times come from
 * lstat or fstatat, and folders are opened with O_NOFOLLOW. removeChildren builds on listChildren
 * and removeAll, and homeFolderProblem on resolvedPath.
 */
#include "platform/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vigil::fs {

namespace {

bool isHiddenName(const char* name) { return name[0] == '.'; }

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString fromNative(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// Opens `path` as a folder without following a link in its last component.
DIR* openFolder(const std::string& path) {
    // O_NOFOLLOW makes open fail on a link in the last component, so a caller gets nullptr rather
    // than the link's target; the descriptor is closed if fdopendir fails, else closedir releases
    // it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir) ::close(fd);
    return dir;
}

}  // namespace

qint64 folderSize(const QString& folder) {
    const std::string root = native(folder);
    struct stat st {};
    // lstat rejects a root that is a link even when it points at a folder, giving 0 as for a
    // missing root.
    if (root.empty() || ::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;

    qint64 total = 0;
    // Only one folder is open at a time, however deep the tree.
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        std::string current = std::move(pending.back());
        pending.pop_back();
        DIR* dir = openFolder(current);
        if (!dir) continue;  // unreadable: passed over
        const int dirFd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (isHiddenName(entry->d_name)) continue;  // also "." and ".."
            struct stat item {};
            if (::fstatat(dirFd, entry->d_name, &item, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(item.st_mode)) {
                // The child path is opened later with O_NOFOLLOW, so a folder swapped for a link
                // before then is skipped.
                pending.push_back(current + '/' + entry->d_name);
            } else if (item.st_size > 0) {
                total += static_cast<qint64>(item.st_size);
            }
        }
        ::closedir(dir);
    }
    return total;
}

std::optional<QStringList> listChildren(const QString& folder, bool includeHidden) {
    DIR* dir = openFolder(native(folder));
    if (!dir) return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Hidden filtering alone would not drop "." and ".." when includeHidden is set, so they
        // are skipped by name first.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!includeHidden && isHiddenName(name)) continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

bool isSymlink(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isDirectory(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<QDateTime> modificationTime(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).c_str(), &st) != 0) return std::nullopt;
    // Whole milliseconds: nanoseconds are cut, not rounded, so 10 s and 999,999,999 ns give 10,999
    // ms.
    const qint64 ms = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

bool removeAll(const QString& path) {
    // std::filesystem::remove_all removes a link itself and never descends
    // through one, unlike QDir::removeRecursively.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(native(path)), ec);
    return !ec;
}

int removeChildren(const QString& folder) {
    if (isSymlink(folder)) return 0;
    const auto names = listChildren(folder, true);
    if (!names) return 0;
    int removed = 0;
    for (const QString& name : *names) {
        const QString child = folder + QLatin1Char('/') + name;
        // A child counts only when its whole tree went; a partly removed child is not counted.
        if (removeAll(child)) ++removed;
    }
    return removed;
}

std::optional<QString> resolvedPath(const QString& path) {
    // realpath with a null buffer allocates the result, which is freed once it has been copied
    // into a QString.
    char* resolved = ::realpath(native(path).c_str(), nullptr);
    if (!resolved) return std::nullopt;
    QString out = fromNative(resolved);
    std::free(resolved);
    return out;
}

QString homeFolderProblem(const QString& home) {
    if (home.isEmpty()) return QStringLiteral("no home folder is set");
    if (!home.startsWith(QLatin1Char('/'))) return QStringLiteral("the home folder \"%1\" is not an absolute path").arg(home);
    struct stat st {};
    // stat, unlike lstat elsewhere, follows links, so a home that is a link to a folder is
    // accepted here.
    if (::stat(native(home).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral("the home folder \"%1\" does not exist").arg(home);
    const auto resolved = resolvedPath(home);
    // Catches the root written directly, such as "/home/.." which cleanPath turns into "/", and a
    // path whose links resolve to it; an unresolvable path counts as the root too.
    if (QDir::cleanPath(home) == QLatin1String("/") || !resolved || *resolved == QLatin1String("/"))
        return QStringLiteral("the home folder \"%1\" is the file-system root").arg(home);
    return {};
}

QString currentHomeFolder() {
    const QString env = qEnvironmentVariable("HOME");
    if (!env.isEmpty()) return env;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may report no limit (-1); 16,384 bytes is used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw {};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return QFile::decodeName(result->pw_dir);
    return {};
}

}  // namespace vigil::fs
