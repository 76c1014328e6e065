#pragma once
// Volume capacity and folder sizes. Folder walks never follow a symbolic
// link below the folder (a link counts with its own size).
#include <QString>
#include <optional>

namespace vigil {

struct VolumeCapacity {
    quint64 totalBytes = 0;
    quint64 freeBytes = 0;  // available to an unprivileged user
};

// statvfs of the volume holding path; nothing when it cannot be read.
std::optional<VolumeCapacity> volumeCapacity(const QString& path);

struct FolderSize {
    quint64 bytes = 0;   // summed sizes of every item that is not a folder
    quint64 items = 0;   // items visited (files, links, folders)
};

// Walks folder recursively; nothing when the folder itself cannot be opened.
// Unreadable sub-folders and items are skipped.
std::optional<FolderSize> folderSize(const QString& folder);

// True when something (a file, a folder or a link) exists at path; a link
// is not followed.
bool existsNoFollow(const QString& path);

// Removes path with everything in it. A symbolic link is removed itself,
// never what it points to, at any depth. Returns false on failure.
bool removeTreeNoFollow(const QString& path, QString* error = nullptr);

}  // namespace vigil
