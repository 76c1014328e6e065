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

private:
    QSystemTrayIcon* m_tray = nullptr;
};

}  // namespace vigil
