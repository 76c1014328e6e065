/*
 * Keeps the isEnabled property and the login-item registration in step: setEnabled stores the flag
 * and notifies on a change, then updateLaunchAtLogin reads the service's live status and registers
 * or unregisters only when the two differ, printing one line per attempt.
 */
#include "services/LaunchAtLoginManager.h"

#include <QCoreApplication>

#include "core/console_line.h"

namespace vigil {

LaunchAtLoginManager& LaunchAtLoginManager::shared() {
    // Built on first call with an autostart entry for the running executable's path; nothing
    // deletes it, so it lives until the process exits.
    static LaunchAtLoginManager* instance =
        new LaunchAtLoginManager(std::make_unique<XdgAutostartLoginItem>(QCoreApplication::applicationFilePath()));
    return *instance;
}

LaunchAtLoginManager::LaunchAtLoginManager(std::unique_ptr<LoginItemService> service, QObject* parent)
    : QObject(parent), m_service(std::move(service)) {
    setEnabled(m_service->status() == LoginItemStatus::Enabled);
}

void LaunchAtLoginManager::setEnabled(bool enabled) {
    const bool changed = enabled != m_isEnabled;
    m_isEnabled = enabled;
    if (changed) emit isEnabledChanged();
    updateLaunchAtLogin(m_isEnabled);
}

void LaunchAtLoginManager::updateLaunchAtLogin(bool enabled) {
    const bool registered = m_service->status() == LoginItemStatus::Enabled;
    QString error;
    if (enabled) {
        // Already registered: nothing is done and nothing is printed; the unregister branch below
        // returns the same way.
        if (registered) return;
        if (m_service->registerItem(&error))
            consoleLine(QStringLiteral("Successfully registered Launch at Login"));
        else
            consoleLine(QStringLiteral("Failed to register Launch at Login: ") + error);
    } else {
        if (!registered) return;
        if (m_service->unregisterItem(&error))
            consoleLine(QStringLiteral("Successfully unregistered Launch at Login"));
        else
            consoleLine(QStringLiteral("Failed to unregister Launch at Login: ") + error);
    }
}

}  // namespace vigil
