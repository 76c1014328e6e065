#pragma once
// File-system walks and removals that never follow symbolic links.
//
// Sizes are the logical lengths reported by lstat(): a link counts its own
// length, never its target's. Names beginning with "." are hidden: they are
// skipped with everything below them. Missing or unreadable folders measure 0.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace vigil::fs {

// Sum of the lstat sizes of every visible item below `folder` (folders add
// nothing). 0 when `folder` is missing, unreadable, not a folder, or a link.
qint64 folderSize(const QString& folder);

// Names of the direct children of `folder`, in the order the listing yields
// them. Hidden names are left out unless includeHidden. std::nullopt when the
// folder cannot be listed or is a link (a link is never listed through).
std::optional<QStringList> listChildren(const QString& folder, bool includeHidden);

// Kind of the item itself (links not followed).
bool isSymlink(const QString& path);
bool isDirectory(const QString& path);  // a real folder, not a link to one

// Modification time of the item itself (links not followed).
std::optional<QDateTime> modificationTime(const QString& path);

// Removes `path` and everything below it. A link is removed as a link; its
// target is kept. Returns false when something could not be removed (a
// missing path is not an error).
bool removeAll(const QString& path);

// Removes every direct child of `folder` (hidden ones included), each with
// everything below it; one that cannot be removed is passed over. Nothing is
// removed when `folder` is a link or cannot be listed. Returns the number of
// children removed.
int removeChildren(const QString& folder);

// The path with every link resolved; std::nullopt when it does not exist.
std::optional<QString> resolvedPath(const QString& path);

// Why `home` must not be used as the root of measurements and removals, or
// an empty text when it is fine: it must be absolute, an existing folder and
// not the file-system root.
QString homeFolderProblem(const QString& home);

// The current user's home folder: $HOME, or the password database's entry
// when $HOME is unset or empty.
QString currentHomeFolder();

}  // namespace vigil::fs
