/*
 * Registers the application to start at login through an XDG autostart desktop entry, and reports
 * or removes that entry. The path comes from XDG_CONFIG_HOME or ~/.config, and entryText builds
 * the file with an Exec value quoted by execArgument. status reads the entry back through
 * desktop::readMainGroup. registerItem and unregisterItem resolve links first and refuse when the
 * autostart folder resolves outside the configuration home, then act only on the resolved path.
 */
#include "platform/login_item.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/desktop_entry.h"

namespace vigil {

namespace {

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Always returns false so callers can `return setError(...)`. The error pointer may be null.
bool setError(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// Whether path lies inside root (both resolved).
bool isInside(const QString& path, const QString& root) {
    // Adding '/' stops /home/a/.config from matching /home/a/.configx.
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// Retries after EINTR and after short writes. On any other failure it returns false, leaving errno
// set for the caller.
bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executablePath) : m_executablePath(std::move(executablePath)) {}

QString XdgAutostartLoginItem::configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored, and ~/.config is used instead.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

QString XdgAutostartLoginItem::autostartFolder() { return configHome() + QStringLiteral("/autostart"); }

QString XdgAutostartLoginItem::entryPath() { return autostartFolder() + QLatin1Char('/') + entryFileName(); }

QString XdgAutostartLoginItem::execArgument(const QString& path) {
    QString quoted;
    quoted.reserve(path.size() + 8);
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    QString value;
    value.reserve(quoted.size() + 8);
    value += QLatin1Char('"');
    for (QChar c : quoted) {
        if (c == QLatin1Char('\\')) value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('%')) value += QStringLiteral("%%");
        else value += c;
    }
    value += QLatin1Char('"');
    return value;
}

QByteArray XdgAutostartLoginItem::entryText(const QString& executablePath) {
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Vigilometer\n");
    text += QStringLiteral("Comment=System monitor and control utility\n");
    text += QStringLiteral("Exec=") + execArgument(executablePath) + QLatin1Char('\n');
    text += QStringLiteral("Icon=vigilometer\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

// A missing or unreadable entry, Hidden=true, or X-GNOME-Autostart-enabled=false (compared
// case-insensitively) all report NotRegistered; only Enabled is returned otherwise.
LoginItemStatus XdgAutostartLoginItem::status() const {
    const auto group = desktop::readMainGroup(entryPath());
    if (!group) return LoginItemStatus::NotRegistered;
    if (group->value(QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return LoginItemStatus::NotRegistered;
    if (group->value(QStringLiteral("X-GNOME-Autostart-enabled")).compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return LoginItemStatus::NotRegistered;
    return LoginItemStatus::Enabled;
}

bool XdgAutostartLoginItem::registerItem(QString* error) {
    // A control character is refused because a newline in the Exec value would begin another key.
    if (!QDir::isAbsolutePath(m_executablePath)) return setError(error, QStringLiteral("The application's path is not absolute"));
    for (QChar c : m_executablePath)
        if (c.category() == QChar::Other_Control)
            return setError(error, QStringLiteral("The application's path contains a control character"));

    const QString home = configHome();
    const QString folder = autostartFolder();
    if (!QDir().mkpath(folder)) return setError(error, QStringLiteral("Cannot create the folder ") + folder);
    const QString realHome = QFileInfo(home).canonicalFilePath();
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath resolves links and is empty for a missing path. The folder must lie
    // strictly inside the home, not be the home itself.
    if (realHome.isEmpty() || realFolder.isEmpty() || !isInside(realFolder, realHome) || realFolder == realHome)
        return setError(error, QStringLiteral("The autostart folder leads outside ") + home);

    // A temporary file beside the entry, renamed over it: readers see the old
    // entry or the whole new one, and a link in the entry's place is
    // replaced rather than written through.
    const QByteArray tmpl = QFile::encodeName(realFolder + QStringLiteral("/.vigilometer.desktop.XXXXXX"));
    QByteArray tmpPath = tmpl;
    // mkstemp fills in the X's in place and creates the file readable by its owner only; the
    // fchmod below widens it to 0644.
    const int fd = ::mkstemp(tmpPath.data());
    if (fd < 0) return setError(error, systemError(errno));
    const QByteArray text = entryText(m_executablePath);
    bool ok = writeAll(fd, text) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // errno is taken right after the first failing step, before close can overwrite it.
    int err = errno;
    // A failing close matters only when every step before it succeeded.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    const QByteArray target = QFile::encodeName(realFolder + QLatin1Char('/') + entryFileName());
    if (ok && ::rename(tmpPath.constData(), target.constData()) != 0) {
        ok = false;
        err = errno;
    }
    // On any failure the temporary file is removed and the old entry stays as it was.
    if (!ok) {
        ::unlink(tmpPath.constData());
        return setError(error, systemError(err));
    }
    return true;
}

bool XdgAutostartLoginItem::unregisterItem(QString* error) {
    const QString folder = autostartFolder();
    // No folder means no entry, which counts as success.
    if (!QFileInfo::exists(folder)) return true;
    const QString realHome = QFileInfo(configHome()).canonicalFilePath();
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realHome.isEmpty() || realFolder.isEmpty() || !isInside(realFolder, realHome) || realFolder == realHome)
        return setError(error, QStringLiteral("The autostart folder leads outside ") + configHome());
    const QByteArray path = QFile::encodeName(realFolder + QLatin1Char('/') + entryFileName());
    struct stat st {};
    // lstat, so a link in the entry's place is removed itself rather than followed. An entry
    // already missing counts as success.
    if (::lstat(path.constData(), &st) != 0) {
        if (errno == ENOENT) return true;
        return setError(error, systemError(errno));
    }
    if (S_ISDIR(st.st_mode)) return setError(error, entryPath() + QStringLiteral(" is a folder"));
    if (::unlink(path.constData()) != 0) return setError(error, systemError(errno));
    return true;
}

}  // namespace vigil
