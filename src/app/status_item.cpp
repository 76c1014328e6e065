#include "app/status_item.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vigil {

SystemTrayStatusItem::SystemTrayStatusItem(QObject* parent, std::function<bool()> trayAvailable) : StatusItem(parent) {
    if (!(trayAvailable ? trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable())) return;
    m_tray = new QSystemTrayIcon(this);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Context:
            emit rightMouseUp();
            break;
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::DoubleClick:
            emit leftMouseUp();
            break;
        default:
            break;
        }
    });
    QPixmap blank(70, 22);
    blank.fill(Qt::transparent);
    m_tray->setIcon(QIcon(blank));
    m_tray->show();
}

SystemTrayStatusItem::~SystemTrayStatusItem() = default;

bool SystemTrayStatusItem::hasButton() const { return m_tray != nullptr; }

// Empty while the tray has not placed the icon (or failed to): the popover
// then opens at the pointer.
QRect SystemTrayStatusItem::buttonGeometry() const { return m_tray ? m_tray->geometry() : QRect(); }

void SystemTrayStatusItem::setImage(const QPixmap& image) {
    if (m_tray) m_tray->setIcon(QIcon(image));
}

void SystemTrayStatusItem::setToolTip(const QString& text) {
    if (m_tray) m_tray->setToolTip(text);
}

void SystemTrayStatusItem::popUpMenu(QMenu* menu) {
    if (!m_tray || !menu) return;
    const QRect r = m_tray->geometry();
    menu->popup(r.isValid() && !r.isEmpty() ? r.bottomLeft() : QCursor::pos());
}

}  // namespace vigil
