#pragma once
// Absolute paths of the tools the app launches, one table; tests point entries
// at fixture scripts.
#include <QHash>
#include <QString>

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

    QString path(const QString& tool) const;
    void setPath(const QString& tool, const QString& absolutePath);
    void reset();

    // Folder of the app's own helper programs (purge, caffeinate).
    static QString helperDirectory();

private:
    ToolPaths();
    QHash<QString, QString> m_paths;
};

}  // namespace vigil
