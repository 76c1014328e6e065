#pragma once
// Registration of the application as something the desktop starts at login.
// On Linux this is an XDG autostart entry: $XDG_CONFIG_HOME/autostart/
// vigilometer.desktop (~/.config when the variable is unset or not absolute).
#include <QByteArray>
#include <QString>

namespace vigil {

enum class LoginItemStatus {
    Enabled,           // registered and allowed to start
    NotRegistered,     // no entry, or an entry the user switched off
    RequiresApproval,  // registered but waiting for the user's approval
    NotFound,          // the service does not know the application
};

class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() const = 0;
    // Each returns false and sets *error to a readable reason on failure.
    virtual bool registerItem(QString* error) = 0;
    virtual bool unregisterItem(QString* error) = 0;
};

class XdgAutostartLoginItem final : public LoginItemService {
public:
    // executablePath: the absolute path the entry starts.
    explicit XdgAutostartLoginItem(QString executablePath);

    // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    static QString configHome();
    static QString autostartFolder();
    static QString entryPath();
    static QString entryFileName() { return QStringLiteral("vigilometer.desktop"); }

    // The path as one Exec= argument: double-quoted, with ", `, $ and backslash
    // escaped inside the quotes, then backslashes doubled for the string
    // value, and % written as %%.
    static QString execArgument(const QString& path);
    // The whole entry written for the executable.
    static QByteArray entryText(const QString& executablePath);

    // Enabled when our entry exists without Hidden=true or
    // X-GNOME-Autostart-enabled=false.
    LoginItemStatus status() const override;
    // Writes the entry atomically (a temporary file renamed over it). Refuses
    // an autostart folder that leads outside the configuration folder and an
    // executable path with control characters.
    bool registerItem(QString* error) override;
    // Removes our own entry only (a link is removed, never what it points to).
    bool unregisterItem(QString* error) override;

private:
    QString m_executablePath;
};

}  // namespace vigil
