#include "platform/tool_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vigil {

ToolPaths& ToolPaths::shared() {
    static ToolPaths paths;
    return paths;
}

ToolPaths::ToolPaths() { reset(); }

QString ToolPaths::helperDirectory() {
    const QByteArray overrideDir = qgetenv("VIGILOMETER_HELPER_DIR");
    if (!overrideDir.isEmpty()) return QString::fromLocal8Bit(overrideDir);
    // Next to the executable in a build tree (build/libexec), else the install location.
    if (QCoreApplication::instance()) {
        const QString local = QCoreApplication::applicationDirPath() + QStringLiteral("/libexec");
        if (QFileInfo::exists(local + QStringLiteral("/purge"))) return local;
        const QString parent = QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec");
        if (QFileInfo::exists(parent + QStringLiteral("/purge"))) return QDir::cleanPath(parent);
    }
    return QStringLiteral(VIGIL_INSTALL_LIBEXEC);
}

void ToolPaths::reset() {
    m_paths = {
        {Tools::Lsof, QStringLiteral("/usr/bin/lsof")},
        {Tools::Ping, QStringLiteral("/usr/bin/ping")},
        {Tools::Kill, QStringLiteral("/usr/bin/kill")},
        {Tools::Killall, QStringLiteral("/usr/bin/killall")},
        {Tools::Pgrep, QStringLiteral("/usr/bin/pgrep")},
        {Tools::Whatis, QStringLiteral("/usr/bin/whatis")},
        {Tools::Zsh, QStringLiteral("/bin/zsh")},
        {Tools::Renice, QStringLiteral("/usr/bin/renice")},
        {Tools::Docker, QStringLiteral("/usr/bin/docker")},
        {Tools::Colima, QStringLiteral("/usr/local/bin/colima")},
        {Tools::Resolvectl, QStringLiteral("/usr/bin/resolvectl")},
        {Tools::Ps, QStringLiteral("/usr/bin/ps")},
    };
    // VIGILOMETER_TOOL_<NAME> (for example VIGILOMETER_TOOL_ZSH) replaces a
    // tool's path: whole-app test runs point the ones that act on processes at
    // a harmless program.
    for (auto it = m_paths.begin(); it != m_paths.end(); ++it) {
        const QString variable = QStringLiteral("VIGILOMETER_TOOL_") + it.key().toUpper();
        const QString value = qEnvironmentVariable(variable.toLatin1().constData());
        if (!value.isEmpty() && QDir::isAbsolutePath(value)) it.value() = value;
    }
}

QString ToolPaths::path(const QString& tool) const {
    auto it = m_paths.find(tool);
    if (it != m_paths.end()) return it.value();
    if (tool == Tools::Purge || tool == Tools::Caffeinate) return helperDirectory() + QLatin1Char('/') + tool;
    return {};
}

void ToolPaths::setPath(const QString& tool, const QString& absolutePath) { m_paths.insert(tool, absolutePath); }

}  // namespace vigil
