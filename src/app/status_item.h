#pragma once
// The application's status item in the desktop's tray. On Linux it is a
// QSystemTrayIcon whose icon is the live status-bar label; a desktop without a
// tray gives an item without a button (no label, no clicks).
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace vigil {

class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StatusItem() override = default;

    // False when the item has no button: nothing is shown and no click arrives.
    virtual bool hasButton() const = 0;
    // The button's rectangle in global coordinates; empty when unknown.
    virtual QRect buttonGeometry() const = 0;
    virtual void setImage(const QPixmap& image) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Shows menu for this click only; the item keeps no menu afterwards.
    virtual void popUpMenu(QMenu* menu) = 0;

signals:
    void leftMouseUp();
    void rightMouseUp();
};

// The tray-icon item. hasButton() is false when no tray host runs.
class SystemTrayStatusItem : public StatusItem {
    Q_OBJECT
public:
    // trayAvailable: whether a tray host runs (QSystemTrayIcon's answer when
    // not given).
    explicit SystemTrayStatusItem(QObject* parent = nullptr, std::function<bool()> trayAvailable = {});
    ~SystemTrayStatusItem() override;

    bool hasButton() const override;
    QRect buttonGeometry() const override;
    void setImage(const QPixmap& image) override;
    void setToolTip(const QString& text) override;
    void popUpMenu(QMenu* menu) override;

    // The icon's place from the rectangle the tray icon reports. An XEmbed
    // icon is a window of its own at the screen's origin until the tray host
    // docks it, which can take seconds at launch: until the icon has been
    // seen elsewhere (docked), a rectangle at the origin is no place. Empty
    // rectangles (a tray that tells no place) are none either.
    static QRect placeFrom(const QRect& reported, bool docked);

private:
    QSystemTrayIcon* m_tray = nullptr;
    mutable bool m_docked = false;  // the icon had a place away from the origin
};

}  // namespace vigil
