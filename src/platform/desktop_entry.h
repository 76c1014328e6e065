#pragma once
// Reading desktop entries (.desktop files): where the desktop keeps them, and
// the key=value pairs of an entry's main group.
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace vigil::desktop {

// Folders holding application entries, most important first:
// $XDG_DATA_HOME/applications (default ~/.local/share/applications), then
// each of $XDG_DATA_DIRS/applications (default /usr/local/share:/usr/share).
QStringList applicationFolders();

// The key=value pairs of the file's [Desktop Entry] group, keys and values
// trimmed; a key given twice keeps its last value. Blank lines, comments and
// other groups are passed over. Nothing when the file cannot be read.
std::optional<QHash<QString, QString>> readMainGroup(const QString& file);

}  // namespace vigil::desktop
