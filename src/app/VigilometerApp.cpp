/*
 * Builds the tray item that opens the preset menu and keeps its icon in step with the active
 * preset. The constructor takes the shared PresetManager and connects its activePresetChanged
 * signal to updatePresetItemIcon. launch() installs the tray item first and then runs the
 * delegate's launch sequence.
 */
#include "app/VigilometerApp.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/AppDelegate.h"
#include "ui/kit/symbols.h"

#include "services/PresetManager.h"
#include "ui/PresetMenuView.h"

namespace vigil {

VigilometerApp::VigilometerApp(QObject* parent) : QObject(parent), m_appDelegate(std::make_unique<AppDelegate>()) {
    m_presetManager = &PresetManager::shared();
    // The item's symbol follows the active preset.
    connect(m_presetManager, &PresetManager::activePresetChanged, this, &VigilometerApp::updatePresetItemIcon);
    // At this point m_presetItem is still null, so this call only records the symbol.
    // presetItemSymbol() is therefore correct from construction onward.
    updatePresetItemIcon();
}

VigilometerApp::~VigilometerApp() {
    // Neither the item nor the menu has a QObject parent, so both are deleted here. Both stay null
    // when no tray was available, and deleting null does nothing.
    delete m_presetItem;
    delete m_presetMenu;
}

void VigilometerApp::launch() {
    installPresetItem();
    m_appDelegate->applicationDidFinishLaunching();
}

void VigilometerApp::installPresetItem() {
    // Without a system tray nothing is built, and both pointers stay null. Later icon updates then
    // only track the symbol.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    m_presetMenu = new PresetMenuView(m_presetManager);
    m_presetItem = new QSystemTrayIcon;
    m_presetItem->setToolTip(QStringLiteral("Performance Presets"));
    m_presetItem->setContextMenu(m_presetMenu);
    connect(m_presetItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A plain click pops the menu at the icon's bottom-left corner. When the tray reports an
        // invalid or empty geometry, the menu opens at the cursor instead.
        if (reason == QSystemTrayIcon::Trigger) {
            const QRect r = m_presetItem->geometry();
            m_presetMenu->popup(r.isValid() && !r.isEmpty() ? r.bottomLeft() : QCursor::pos());
        }
    });
    updatePresetItemIcon();
    m_presetItem->show();
}

void VigilometerApp::updatePresetItemIcon() {
    // Without a manager the item falls back to the "desktopcomputer" symbol.
    m_presetItemSymbol = m_presetManager ? m_presetManager->activePreset().icon() : QStringLiteral("desktopcomputer");
    if (!m_presetItem) return;
    const QString symbol = m_presetItemSymbol;
    m_presetItem->setIcon(QIcon(kit::symbolPixmap(symbol, 16, Qt::white, 2.0)));
    m_presetItem->setToolTip(QStringLiteral("Performance Presets"));
}

}  // namespace vigil
