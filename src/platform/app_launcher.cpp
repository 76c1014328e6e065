/*
 * Finds and starts the application behind a process path through desktop entries. readDesktopEntry
 * parses a file with desktop::readMainGroup and keeps only visible Application entries whose Exec
 * splits, through execArguments, into a non-empty command. findDesktopEntryFor scans the folders
 * in order, with each folder's files sorted by name, and compares each entry's resolved program
 * with the canonical target. openApplicationForProcess trims a bundle path, finds the entry and
 * resolves its program again. It then hands the remaining arguments to the shared CommandRunner to
 * launch without waiting.
 */
#include "platform/app_launcher.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/command_runner.h"
#include "platform/desktop_entry.h"

namespace vigil::AppLauncher {

QString applicationLocationFor(const QString& fullPath) {
    // The match is plain text rather than a path component, so /opt/Foo.app/bin/foo becomes
    // /opt/Foo.app.
    const qsizetype at = fullPath.indexOf(QLatin1String(".app"));
    if (at < 0) return fullPath;
    return fullPath.left(at + 4);
}

QStringList applicationDirectories() { return desktop::applicationFolders(); }

// Only double quotes group characters. A backslash escapes the next character only inside quotes,
// and words split on space and tab only.
QStringList execArguments(const QString& exec) {
    QStringList args;
    QString current;
    bool inQuotes = false;
    bool haveToken = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = true;
            haveToken = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (haveToken) args << current;
            current.clear();
            haveToken = false;
        } else {
            current += c;
            haveToken = true;
        }
    }
    if (haveToken) args << current;

    // Field codes: a lone code is dropped, "%%" is a percent sign.
    QStringList out;
    for (const QString& a : args) {
        // A lone code such as %f is dropped entirely, while a lone "%%" is kept and becomes "%".
        if (a.size() == 2 && a.at(0) == QLatin1Char('%') && a.at(1) != QLatin1Char('%')) continue;
        QString cleaned;
        for (qsizetype i = 0; i < a.size(); ++i) {
            // Example: --file=%f becomes --file= and 100%% becomes 100%. A trailing single % is
            // kept because no character follows it.
            if (a.at(i) == QLatin1Char('%') && i + 1 < a.size()) {
                if (a.at(i + 1) == QLatin1Char('%')) cleaned += QLatin1Char('%');
                ++i;  // any other code inside an argument is removed
                continue;
            }
            cleaned += a.at(i);
        }
        out << cleaned;
    }
    return out;
}

std::optional<DesktopEntry> readDesktopEntry(const QString& file) {
    const auto group = desktop::readMainGroup(file);
    if (!group) return std::nullopt;
    const QString type = group->value(QStringLiteral("Type"));
    const QString exec = group->value(QStringLiteral("Exec"));
    const QString name = group->value(QStringLiteral("Name"));
    const QString icon = group->value(QStringLiteral("Icon"));
    const bool hidden = group->value(QStringLiteral("Hidden")) == QLatin1String("true");
    // Hidden must be exactly "true" to reject an entry; entries of any other Type, or with an
    // empty Exec, are also refused.
    if (type != QLatin1String("Application") || hidden || exec.isEmpty()) return std::nullopt;
    DesktopEntry entry{file, name, icon, execArguments(exec)};
    // An Exec made only of field codes leaves no command, and refusing it here keeps the later
    // command.first() calls valid.
    if (entry.command.isEmpty()) return std::nullopt;
    return entry;
}

namespace {

QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so the cleaned path stands in and
    // the comparison still runs.
    return c.isEmpty() ? QDir::cleanPath(path) : c;
}

// The program of a command as an absolute path, or empty when not found.
QString resolveProgram(const QString& program) {
    if (program.isEmpty()) return {};
    if (QDir::isAbsolutePath(program)) return program;
    // For example, ./run yields empty, and the caller skips that entry.
    if (program.contains(QLatin1Char('/'))) return {};  // relative paths are not resolved
    return QStandardPaths::findExecutable(program);
}

}  // namespace

std::optional<DesktopEntry> findDesktopEntryFor(const QString& path, const QStringList& directories) {
    // Relative paths are refused because they cannot be compared with canonical paths.
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return std::nullopt;
    const QString target = canonical(path);
    for (const QString& dir : directories) {
        QDir d(dir);
        // Only files directly inside each folder are read; subfolders are not searched here.
        const QStringList files = d.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            const auto entry = readDesktopEntry(d.filePath(name));
            if (!entry) continue;
            const QString program = resolveProgram(entry->command.first());
            if (program.isEmpty()) continue;
            if (canonical(program) == target) return entry;
        }
    }
    return std::nullopt;
}

bool openApplicationForProcess(const QString& fullPath) {
    const QString location = applicationLocationFor(fullPath);
    const auto entry = findDesktopEntryFor(location);
    if (!entry) return false;
    // The entry keeps only the command words, so the program is resolved again before launching.
    const QString program = resolveProgram(entry->command.first());
    if (program.isEmpty()) return false;
    return CommandRunner::shared().launchDetached(program, entry->command.mid(1));
}

}  // namespace vigil::AppLauncher
