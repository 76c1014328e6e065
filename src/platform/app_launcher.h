#pragma once
// Opening the application behind a running process. Only an application that
// a desktop entry (.desktop file) declares is ever started, with that entry's
// own command line; a bare executable path is never run.
#include <QString>
#include <QStringList>
#include <optional>

namespace vigil::AppLauncher {

// The location to open for a process: the path cut right after its first
// ".app" (an application bundle), else the full path unchanged.
QString applicationLocationFor(const QString& fullPath);

struct DesktopEntry {
    QString file;       // the .desktop file
    QString name;       // Name=
    QString icon;       // Icon=
    QStringList command;  // Exec= split into arguments, field codes removed
};

// Folders searched for desktop entries, most important first:
// $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications.
QStringList applicationDirectories();

// Splits an Exec= value into arguments (quoting rules of desktop entries) and
// drops the field codes (%f, %U, ...); "%%" becomes "%".
QStringList execArguments(const QString& exec);

// Reads one desktop entry; nothing for a file that is no launchable application.
std::optional<DesktopEntry> readDesktopEntry(const QString& file);

// The first application entry whose command's program is the file at path
// (compared after resolving links and the search path).
std::optional<DesktopEntry> findDesktopEntryFor(const QString& path,
                                                const QStringList& directories = applicationDirectories());

// Opens the application for a process path: finds a matching desktop entry and
// launches its command without waiting. Returns false (and runs nothing) when
// no entry matches or the launch fails.
bool openApplicationForProcess(const QString& fullPath);

}  // namespace vigil::AppLauncher
