#pragma once
// Absolute paths of the tools the app launches, one table; tests point entries
// at fixture scripts.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace vigil {

namespace Tools {
inline const QString Lsof = QStringLiteral("lsof");
inline const QString Ping = QStringLiteral("ping");
inline const QString Kill = QStringLiteral("kill");
inline const QString Killall = QStringLiteral("killall");
inline const QString Pgrep = QStringLiteral("pgrep");
inline const QString Whatis = QStringLiteral("whatis");
inline const QString Zsh = QStringLiteral("zsh");
inline const QString Renice = QStringLiteral("renice");
inline const QString Docker = QStringLiteral("docker");
inline const QString Colima = QStringLiteral("colima");
inline const QString Purge = QStringLiteral("purge");
inline const QString Caffeinate = QStringLiteral("caffeinate");
inline const QString Resolvectl = QStringLiteral("resolvectl");
inline const QString Ps = QStringLiteral("ps");
}  // namespace Tools

class ToolPaths {
public:
    static ToolPaths& shared();

    // A tool's path. A path set by setPath() or the environment is used as
    // it is; a table path is used when it is an executable file, otherwise
    // the first executable of that name on $PATH, otherwise the table path
    // (which then fails to start, reported as not installed).
    QString path(const QString& tool) const;
    void setPath(const QString& tool, const QString& absolutePath);
    void reset();

    // tablePath when it is an executable file, else the first executable
    // file of the same name in searchFolders, else tablePath.
    static QString resolve(const QString& tablePath, const QStringList& searchFolders);
    // Where table tools missing at their path are looked for: the absolute
    // folders of $PATH unless replaced (the test main replaces it with none,
    // so that tests see the table paths whatever this machine has installed).
    QStringList searchFolders() const;
    void setSearchFolders(std::optional<QStringList> folders) { m_searchFolders = std::move(folders); }
    // True for an existing regular file (links followed) this user may execute.
    static bool isExecutableFile(const QString& path);

    // Folder of the app's own helper programs (purge, caffeinate).
    static QString helperDirectory();

private:
    ToolPaths();
    QHash<QString, QString> m_paths;
    QSet<QString> m_fixed;
    std::optional<QStringList> m_searchFolders;  // tools whose path was set, not taken from the table
};

}  // namespace vigil
