/*
 * Keeps one process-wide table from tool name to executable path and answers lookups against it.
 * reset() fills the table with fixed defaults, then applies VIGILOMETER_TOOL_<NAME> environment
 * overrides and marks those tools as fixed; setPath() also marks its tools as fixed. path()
 * returns a fixed entry unchanged. Otherwise it passes the table path through resolve(), which
 * tries that path and then the same file name in each search folder. Names missing from the table
 * that are purge or caffeinate come from helperDirectory(); any other name yields an empty string.
 */
#include "platform/tool_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace vigil {

// A function-local static built on the first call. Its constructor runs reset(), so the
// environment is read then, and again only on a later reset().
ToolPaths& ToolPaths::shared() {
    static ToolPaths paths;
    return paths;
}

ToolPaths::ToolPaths() { reset(); }

QString ToolPaths::helperDirectory() {
    const QByteArray overrideDir = qgetenv("VIGILOMETER_HELPER_DIR");
    // The override is returned as given, without checking that the folder exists.
    if (!overrideDir.isEmpty()) return QString::fromLocal8Bit(overrideDir);
    // Next to the executable in a build tree (build/libexec), else the install location.
    if (QCoreApplication::instance()) {
        const QString local = QCoreApplication::applicationDirPath() + QStringLiteral("/libexec");
        // The purge helper is the marker for both helper tools: this folder is chosen whenever
        // purge is present, whether or not caffeinate is.
        if (QFileInfo::exists(local + QStringLiteral("/purge"))) return local;
        const QString parent = QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec");
        // cleanPath folds the ".." away, so /opt/app/bin/../libexec becomes /opt/app/libexec.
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
    m_fixed.clear();
    for (auto it = m_paths.begin(); it != m_paths.end(); ++it) {
        // The variable name is the upper-cased key, e.g. "resolvectl" gives
        // VIGILOMETER_TOOL_RESOLVECTL. Only tools already in the table can be overridden this way,
        // so purge and caffeinate cannot.
        const QString variable = QStringLiteral("VIGILOMETER_TOOL_") + it.key().toUpper();
        const QString value = qEnvironmentVariable(variable.toLatin1().constData());
        // Empty or relative values are ignored, and the default path stays.
        if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
            it.value() = value;
            m_fixed.insert(it.key());
        }
    }
}

bool ToolPaths::isExecutableFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // stat follows symbolic links. S_ISREG excludes directories, which would otherwise pass the
    // X_OK test.
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.constData(), X_OK) == 0;
}

QStringList ToolPaths::searchFolders() const {
    // A folder list given to setSearchFolders, even an empty one, replaces $PATH entirely; reset()
    // leaves it in place.
    if (m_searchFolders) return *m_searchFolders;
    QStringList folders;
    const QStringList parts = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : parts)
        if (QDir::isAbsolutePath(folder)) folders.append(folder);
    return folders;
}

QString ToolPaths::resolve(const QString& tablePath, const QStringList& searchFolders) {
    if (isExecutableFile(tablePath)) return tablePath;
    const QString name = QFileInfo(tablePath).fileName();
    // A path ending in "/" has an empty file name, so it is returned unchanged without a search.
    if (!name.isEmpty()) {
        // Folders are tried in order: for a missing /usr/bin/ping and folders {"/bin",
        // "/usr/sbin"}, /bin/ping is tried before /usr/sbin/ping.
        for (const QString& folder : searchFolders) {
            const QString candidate = folder + QLatin1Char('/') + name;
            if (isExecutableFile(candidate)) return candidate;
        }
    }
    return tablePath;
}

QString ToolPaths::path(const QString& tool) const {
    auto it = m_paths.find(tool);
    // Fixed paths skip the executable check, so a fixture path is used even if nothing is there
    // yet. Table paths are checked against the file system on every call.
    if (it != m_paths.end()) return m_fixed.contains(tool) ? it.value() : resolve(it.value(), searchFolders());
    // A setPath() entry for purge or caffeinate lands in m_paths, so it wins over the helper
    // folder.
    if (tool == Tools::Purge || tool == Tools::Caffeinate) return helperDirectory() + QLatin1Char('/') + tool;
    return {};
}

void ToolPaths::setPath(const QString& tool, const QString& absolutePath) {
    // insert replaces any earlier entry. The tool stays fixed until reset() clears m_fixed.
    m_paths.insert(tool, absolutePath);
    m_fixed.insert(tool);
}

}  // namespace vigil
