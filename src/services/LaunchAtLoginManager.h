#pragma once
// Keeps one observable flag in step with the application's registration as a
// login item, and registers or unregisters it when the flag is assigned.
// Each change it makes (or fails to make) is one line on standard output.
#include <QObject>
#include <memory>

#include "platform/login_item.h"

namespace vigil {

class LaunchAtLoginManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
public:
    // The process-wide manager on the desktop's autostart entry for this
    // executable.
    static LaunchAtLoginManager& shared();

    // Reads the service's status once: enabled -> true, anything else -> false.
    explicit LaunchAtLoginManager(std::unique_ptr<LoginItemService> service, QObject* parent = nullptr);

    bool isEnabled() const { return m_isEnabled; }
    // Stores the value (observers hear of a change), then registers or
    // unregisters when the service's status differs, also when the value is
    // the same as before. A failure leaves the stored value as assigned.
    void setEnabled(bool enabled);

    LoginItemService& service() const { return *m_service; }

signals:
    void isEnabledChanged();

private:
    void updateLaunchAtLogin(bool enabled);

    std::unique_ptr<LoginItemService> m_service;
    bool m_isEnabled = false;
};

}  // namespace vigil
