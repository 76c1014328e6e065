#pragma once
// Where the developer and creative caches and the version-manager installs
// live, relative to the user's home folder. One table; the service measures
// and purges in its order.
#include <QList>
#include <QString>
#include <QStringList>

namespace vigil {

enum class CacheFolder {
    DerivedData,
    SwiftPM,
    Npm,
    Cargo,
    Go,
    FinalCut,
    DaVinci,
    Adobe,
};

enum class CachePurgeStyle {
    Children,  // every item directly inside the folder; the folder stays
    Folders,   // each of the purge paths itself, one after the other
};

struct CacheFolderRow {
    CacheFolder folder;
    QString measured;          // folder whose size is reported
    CachePurgeStyle style;
    QStringList purged;        // what a purge deletes (Children: the folder emptied)
};

// The eight cache folders in measuring order.
const QList<CacheFolderRow>& cacheFolderTable();
const CacheFolderRow& cacheFolderRow(CacheFolder folder);

// Version-manager install roots.
namespace ToolchainRoots {
inline const QString Nvm = QStringLiteral(".nvm/versions/node");          // versions directly inside
inline const QString Mise = QStringLiteral(".local/share/mise/installs");  // tool folders, then versions
inline const QString Asdf = QStringLiteral(".asdf/installs");              // tool folders, then versions
}  // namespace ToolchainRoots

}  // namespace vigil
