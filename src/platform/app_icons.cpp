/*
 * Maps executable paths to icons by indexing the installed desktop entries. The DesktopEntryIndex
 * constructor walks the application folders and takes each entry's program from Exec through
 * programOfExec, plus its TryExec. add resolves each program on PATH and stores it under both the
 * resolved and the canonical path, and the first entry seen for a path keeps it.
 * AppIcons::iconForFile builds one shared index on its first call, under a mutex. It turns the
 * found Icon value into a QIcon with iconFromName, else falls back to a theme icon named after the
 * file.
 */
#include "platform/app_icons.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QStandardPaths>

#include "platform/desktop_entry.h"

namespace vigil {

// Any quote opens a word, so "" yields an empty word, and a backslash escapes only outside quotes
// or inside double quotes. Example: env FOO=1 "/opt/my app/run" %U splits into env, FOO=1, /opt/my
// app/run and %U, and the result is /opt/my app/run.
QString DesktopEntryIndex::programOfExec(const QString& exec) {
    // Split into words, honouring double and single quotes and backslash escapes.
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else if (c == QLatin1Char('\\') && quote == QLatin1Char('"') && i + 1 < exec.size()) {
                word += exec[++i];
            } else {
                word += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            inWord = true;
        } else if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
            word += exec[++i];
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
        // Splitting stops once 17 words are held, which bounds the work on long Exec lines; only
        // the leading words are examined below.
        if (words.size() > 16) break;
    }
    if (inWord) words << word;

    qsizetype i = 0;
    // A bare "env" with only assignments or options after it leaves i past the end, so the result
    // is empty.
    if (i < words.size() && (words[i] == QLatin1String("env") || words[i] == QLatin1String("/usr/bin/env"))) {
        ++i;
        while (i < words.size() && (words[i].contains(QLatin1Char('=')) || words[i].startsWith(QLatin1Char('-')))) {
            // -u NAME and --unset NAME take the next word with them.
            if (words[i] == QLatin1String("-u") || words[i] == QLatin1String("--unset")) ++i;
            ++i;
        }
    }
    return i < words.size() ? words[i] : QString();
}

void DesktopEntryIndex::add(const QString& program, const QString& icon) {
    // Entries lacking either a program or an icon add nothing.
    if (program.isEmpty() || icon.isEmpty()) return;
    QString resolved = program;
    if (!resolved.startsWith(QLatin1Char('/'))) {
        if (resolved.contains(QLatin1Char('/'))) return;  // a relative path means nothing here
        // A bare name is looked up on this process's PATH, and a name that is not found is
        // dropped.
        resolved = QStandardPaths::findExecutable(resolved);
        if (resolved.isEmpty()) return;
    }
    // Process paths are real paths: index the entry under its link target too.
    for (const QString& key : {resolved, QFileInfo(resolved).canonicalFilePath()})
        if (!key.isEmpty() && !m_icons.contains(key)) m_icons.insert(key, icon);
}

// add inserts only keys not yet present, so for the same executable the folder listed first, and
// the file met first inside it, wins.
DesktopEntryIndex::DesktopEntryIndex(const QStringList& applicationFolders) {
    for (const QString& folder : applicationFolders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // Files over 256 KiB are skipped without being parsed.
            if (it.fileInfo().size() > 256 * 1024) continue;
            const auto group = desktop::readMainGroup(it.filePath());
            if (!group) continue;
            const QString icon = group->value(QStringLiteral("Icon"));
            const QString exec = group->value(QStringLiteral("Exec"));
            const QString tryExec = group->value(QStringLiteral("TryExec"));
            add(programOfExec(exec), icon);
            add(tryExec, icon);
        }
    }
}

// The exact path is tried first, and the canonical path only when it differs. For example,
// /usr/bin/foo linking to /opt/foo/foo matches an entry indexed under either one.
QString DesktopEntryIndex::iconNameFor(const QString& executablePath) const {
    auto it = m_icons.constFind(executablePath);
    if (it != m_icons.constEnd()) return it.value();
    const QString canonical = QFileInfo(executablePath).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != executablePath) {
        it = m_icons.constFind(canonical);
        if (it != m_icons.constEnd()) return it.value();
    }
    return {};
}

QIcon AppIcons::iconFromName(const QString& nameOrPath) {
    if (nameOrPath.isEmpty()) return {};
    // An absolute value must name an existing file; otherwise the result is null, and the theme is
    // not tried.
    if (nameOrPath.startsWith(QLatin1Char('/'))) {
        if (QFileInfo(nameOrPath).isFile()) return QIcon(nameOrPath);
        return {};
    }
    if (QIcon::hasThemeIcon(nameOrPath)) return QIcon::fromTheme(nameOrPath);
    // The extensions are tried in this order against the pixmaps folder, and the first existing
    // file wins.
    for (const char* ext : {".png", ".svg", ".xpm"}) {
        const QString candidate = QStringLiteral("/usr/share/pixmaps/") + nameOrPath + QLatin1String(ext);
        if (QFileInfo(candidate).isFile()) return QIcon(candidate);
    }
    return {};
}

QIcon AppIcons::iconForFile(const QString& path) {
    // Returns before the index is built when there is no QGuiApplication, so a core-only
    // application never reads the entries.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    // The installed applications are read once, on the first lookup.
    static const DesktopEntryIndex index(desktop::applicationFolders());
    QIcon icon = iconFromName(index.iconNameFor(path));
    if (!icon.isNull()) return icon;
    // The fallback uses the file name as a theme name, so /usr/bin/firefox looks up "firefox".
    const QString name = QFileInfo(path).fileName();
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return {};
}

}  // namespace vigil
