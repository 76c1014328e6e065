/*
 * Sums the sizes and entry counts under a folder by walking it depth-first with an explicit stack,
 * caching each folder's listing by path between calls. A folder whose mtime, inode and device
 * match its cached entry reuses that entry's bytes, items and sub-folder names without being read;
 * any other folder is listed anew. Only folders reached in this walk are kept for the next one, so
 * removed folders drop out of the cache.
 */
#include "platform/incremental_folder_size.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vigil {

std::optional<FolderSize> IncrementalFolderSize::measure(const QString& folder) {
    const std::string root = QFile::encodeName(folder).toStdString();
    m_listed = 0;
    m_visited = 0;
    if (root.empty()) return std::nullopt;
    // The cache holds one root at a time.
    if (root != m_root) {
        m_folders.clear();
        m_root = root;
    }

    std::unordered_map<std::string, Folder> seen;
    FolderSize out;
    bool rootOpened = false;
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        // O_NOFOLLOW: neither the root nor a folder swapped for a link is entered.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder that cannot be opened (gone, no permission, a link) adds nothing and is not
        // kept in the cache.
        if (fd < 0) continue;
        if (path == root) rootOpened = true;
        ++m_visited;
        struct stat self {};
        if (::fstat(fd, &self) != 0) {
            ::close(fd);
            continue;
        }
        const auto known = m_folders.find(path);
        Folder entry;
        if (known != m_folders.end() && known->second.mtimeSec == self.st_mtim.tv_sec &&
            known->second.mtimeNsec == self.st_mtim.tv_nsec && known->second.inode == self.st_ino &&
            known->second.device == self.st_dev) {
            ::close(fd);
            // Moved rather than copied, because the whole old map is replaced after the walk.
            entry = std::move(known->second);
        } else {
            ++m_listed;
            entry.mtimeSec = self.st_mtim.tv_sec;
            entry.mtimeNsec = self.st_mtim.tv_nsec;
            entry.inode = self.st_ino;
            entry.device = self.st_dev;
            // On success the DIR takes over fd, and closedir releases both.
            DIR* dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                continue;
            }
            while (dirent* e = ::readdir(dir)) {
                const char* name = e->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                // Every entry counts, whether file, folder or link.
                ++entry.items;
                // A d_type of DT_DIR saves a stat. Entries whose type is unknown fall through to
                // fstatat.
                if (e->d_type == DT_DIR) {
                    entry.subfolders.emplace_back(name);
                    continue;
                }
                struct stat st {};
                // A link is measured as itself, never as its target. An entry that vanished after
                // listing counts as an item but adds no bytes.
                if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (S_ISDIR(st.st_mode))
                    entry.subfolders.emplace_back(name);
                else if (st.st_size > 0)
                    entry.bytes += static_cast<quint64>(st.st_size);
            }
            ::closedir(dir);
        }
        out.bytes += entry.bytes;
        out.items += entry.items;
        // Sub-folders are queued for reused entries too, so each one is checked against its own
        // cached state.
        for (const std::string& name : entry.subfolders) pending.push_back(path + '/' + name);
        seen.emplace(path, std::move(entry));
    }
    m_folders = std::move(seen);
    // The cache is still replaced here, left empty when the root could not be opened.
    if (!rootOpened) return std::nullopt;
    return out;
}

}  // namespace vigil
