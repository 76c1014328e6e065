#pragma once
// A folder's size measured again and again: a folder whose modification time
// (and identity) has not changed since the previous measurement is not listed
// again; its own files' sizes and its sub-folders are taken from the previous
// walk, and only its sub-folders are checked. Symbolic links are never
// followed, the root included. A file that grows in place without any entry
// of its folder changing is seen when its folder next changes.
// Not thread-safe: one instance per thread (or per serial worker).
#include <QString>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_system_sizes.h"

namespace vigil {

class IncrementalFolderSize {
public:
    // The same figures as folderSize(folder); nothing when the folder cannot
    // be opened. Measuring another folder starts afresh.
    std::optional<FolderSize> measure(const QString& folder);

    // Folders listed by the last measurement (the others were reused).
    int foldersListed() const { return m_listed; }
    // Folders visited by the last measurement.
    int foldersVisited() const { return m_visited; }

private:
    struct Folder {
        long long mtimeSec = 0;
        long long mtimeNsec = 0;
        unsigned long long inode = 0;
        unsigned long long device = 0;
        quint64 bytes = 0;
        quint64 items = 0;
        std::vector<std::string> subfolders;  // names
    };
    std::string m_root;
    std::unordered_map<std::string, Folder> m_folders;
    int m_listed = 0;
    int m_visited = 0;
};

}  // namespace vigil
