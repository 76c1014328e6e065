#include "app/VigilometerApp.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/AppDelegate.h"
#include "ui/app_style.h"

#if __has_include("services/PresetManager.h")
#include "services/PresetManager.h"
#include "ui/PresetMenuView.h"
#define VIGIL_HAVE_PRESETS 1
#endif

namespace vigil {

VigilometerApp::VigilometerApp(QObject* parent) : QObject(parent), m_appDelegate(std::make_unique<AppDelegate>()) {
#ifdef VIGIL_HAVE_PRESETS
    m_presetManager = &PresetManager::shared();
#endif
}

VigilometerApp::~VigilometerApp() {
    delete m_presetItem;
    delete m_presetMenu;
}

void VigilometerApp::launch() {
    installPresetItem();
    m_appDelegate->applicationDidFinishLaunching();
}

void VigilometerApp::installPresetItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
#ifdef VIGIL_HAVE_PRESETS
    m_presetMenu = new PresetMenuView(m_presetManager);
#else
    m_presetMenu = new QMenu;
#endif
    m_presetItem = new QSystemTrayIcon;
    m_presetItem->setToolTip(QStringLiteral("Performance Presets"));
    m_presetItem->setContextMenu(m_presetMenu);
    connect(m_presetItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            const QRect r = m_presetItem->geometry();
            m_presetMenu->popup(r.isValid() && !r.isEmpty() ? r.bottomLeft() : QCursor::pos());
        }
    });
    updatePresetItemIcon();
    m_presetItem->show();
}

void VigilometerApp::updatePresetItemIcon() {
    if (!m_presetItem) return;
    QString symbol = QStringLiteral("desktopcomputer");
#ifdef VIGIL_HAVE_PRESETS
    if (m_presetManager) symbol = m_presetManager->activePreset().icon();
#endif
    m_presetItem->setIcon(QIcon(style::symbolPixmap(symbol, Qt::white, 18, {22, 22})));
}

}  // namespace vigil
