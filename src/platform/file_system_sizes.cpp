/*
 * Measures volumes with statvfs and folder trees with an explicit stack of paths, and removes
 * trees with std::filesystem. folderSize opens the root, then walkOne lists one folder at a time,
 * adding file sizes to the running FolderSize and pushing sub-folder paths that the loop later
 * reopens with O_NOFOLLOW.
 */
#include "platform/file_system_sizes.h"

#include <QFile>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vigil {

std::optional<VolumeCapacity> volumeCapacity(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(path).constData(), &s) != 0) return std::nullopt;
    VolumeCapacity v;
    v.totalBytes = static_cast<quint64>(s.f_blocks) * s.f_frsize;
    // f_bavail, not f_bfree, leaves out blocks reserved for the privileged user; with 1,000 blocks
    // of 4,096 bytes the total is 4,096,000.
    v.freeBytes = static_cast<quint64>(s.f_bavail) * s.f_frsize;
    return v;
}

namespace {

// Adds the sizes of one folder's entries; sub-folders go on the stack.
void walkOne(int dirFd, const std::string& path, std::vector<std::string>& pending, FolderSize& out) {
    // walkOne owns dirFd: it is closed here when fdopendir fails, otherwise by closedir below.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        ++out.items;
        // A DT_DIR entry is a real folder and is queued without a stat; entries of unknown type
        // are stat'ed below and may still turn out to be folders.
        if (e->d_type == DT_DIR) {
            pending.push_back(path + '/' + name);
            continue;
        }
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link count its own size, and an entry that vanished since
        // the listing is skipped.
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            pending.push_back(path + '/' + name);
        } else if (st.st_size > 0) {
            out.bytes += static_cast<quint64>(st.st_size);
        }
    }
    ::closedir(dir);
}

}  // namespace

std::optional<FolderSize> folderSize(const QString& folder) {
    const std::string root = QFile::encodeName(folder).toStdString();
    if (root.empty()) return std::nullopt;
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return std::nullopt;

    FolderSize out;
    std::vector<std::string> pending;
    walkOne(rootFd, root, pending, out);
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        walkOne(fd, path, pending, out);
    }
    return out;
}

bool existsNoFollow(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool removeTreeNoFollow(const QString& path, QString* error) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
    if (ec) {
        if (error) *error = QString::fromStdString(ec.message());
        return false;
    }
    return true;
}

}  // namespace vigil
