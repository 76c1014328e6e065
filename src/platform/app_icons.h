#pragma once
// Icons for executables: the icon of an installed application (.desktop entry)
// whose Exec runs the path, else the icon theme's icon named after the
// executable, else none (a null QIcon).
#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace vigil {

class DesktopEntryIndex {
public:
    // Reads every *.desktop file under the given "applications" folders
    // (earlier folders win for the same executable).
    explicit DesktopEntryIndex(const QStringList& applicationFolders);

    // The Icon= value of the entry whose Exec (or TryExec) runs this executable; empty when none.
    QString iconNameFor(const QString& executablePath) const;
    int size() const { return int(m_icons.size()); }

    // The program of an Exec= value: the first word, quotes removed, an "env"
    // prefix and its VAR=value words skipped; empty when there is none.
    static QString programOfExec(const QString& exec);

private:
    void add(const QString& program, const QString& icon);
    QHash<QString, QString> m_icons;  // canonical executable path -> Icon=
};

class AppIcons {
public:
    // The icon for a file path (see the header comment). Needs a GUI
    // application object; without one the answer is a null icon.
    static QIcon iconForFile(const QString& path);
    // Turns an Icon= value into an icon: an absolute file, a theme name, or a
    // picture in the shared pixmaps folder.
    static QIcon iconFromName(const QString& nameOrPath);
};

}  // namespace vigil
