/*
 * Implements the status item as a tray icon. When a tray host runs, it owns a QSystemTrayIcon,
 * turns the icon's activations into the left and right click signals, and reports where the icon
 * sits so menus can pop up beside it. Without a tray, m_tray stays null, and every method does
 * nothing or returns an empty rectangle.
 */
#include "app/status_item.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vigil {

SystemTrayStatusItem::SystemTrayStatusItem(QObject* parent, std::function<bool()> trayAvailable) : StatusItem(parent) {
    // A given trayAvailable replaces the system query. Returning here leaves m_tray null, so
    // hasButton() reports false.
    if (!(trayAvailable ? trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable())) return;
    m_tray = new QSystemTrayIcon(this);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        // A context click maps to rightMouseUp. Trigger and double click both map to leftMouseUp,
        // and other reasons such as a middle click are ignored.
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
    // A transparent 70x22 image gives the icon something to show before the first setImage.
    QPixmap blank(70, 22);
    blank.fill(Qt::transparent);
    m_tray->setIcon(QIcon(blank));
    m_tray->show();
}

SystemTrayStatusItem::~SystemTrayStatusItem() = default;

bool SystemTrayStatusItem::hasButton() const { return m_tray != nullptr; }

QRect SystemTrayStatusItem::placeFrom(const QRect& reported, bool docked) {
    if (!reported.isValid() || reported.isEmpty()) return QRect();
    // Example: while undocked, a reported (0,0,70,22) gives an empty rectangle. Once docked, the
    // same rectangle is accepted.
    if (!docked && reported.topLeft() == QPoint(0, 0)) return QRect();
    return reported;
}

// Empty while the tray has not placed the icon (or cannot tell where it is).
QRect SystemTrayStatusItem::buttonGeometry() const {
    if (!m_tray) return QRect();
    const QRect place = placeFrom(m_tray->geometry(), m_docked);
    // Once a real place has been seen, docked stays true for good; m_docked is mutable because
    // this method is const.
    if (!place.isEmpty()) m_docked = true;
    return place;
}

void SystemTrayStatusItem::setImage(const QPixmap& image) {
    if (m_tray) m_tray->setIcon(QIcon(image));
}

void SystemTrayStatusItem::setToolTip(const QString& text) {
    if (m_tray) m_tray->setToolTip(text);
}

void SystemTrayStatusItem::popUpMenu(QMenu* menu) {
    if (!m_tray || !menu) return;
    const QRect r = buttonGeometry();
    // With no known place, the menu opens at the mouse cursor.
    menu->popup(r.isValid() && !r.isEmpty() ? r.bottomLeft() : QCursor::pos());
}

}  // namespace vigil
