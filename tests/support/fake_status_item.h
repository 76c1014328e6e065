#pragma once
// A status item that shows nothing and records what the application hands it.
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>

#include "app/status_item.h"

class QMenu;

namespace vigil::test {

class FakeStatusItem : public StatusItem {
public:
    // button: whether the tray gave the item a button; geometry: where it put
    // the icon (empty when it failed to show it).
    explicit FakeStatusItem(bool button = true, QRect geometry = QRect(600, 0, 70, 22))
        : m_button(button), m_geometry(geometry) {}
    bool hasButton() const override { return m_button; }
    QRect buttonGeometry() const override {
        ++placeQueries;
        return m_button ? m_geometry : QRect();
    }
    void setImage(const QPixmap& image) override {
        lastImage = image;
        ++imageCount;
    }
    void setToolTip(const QString& text) override {
        toolTip = text;
        ++toolTipCount;
    }
    void popUpMenu(QMenu* menu) override { shownMenus << menu; }
    // The tray places the icon (or moves it) now; an empty rectangle: it has
    // no place (yet).
    void place(const QRect& geometry) { m_geometry = geometry; }

    QPixmap lastImage;
    int imageCount = 0;
    QString toolTip;
    int toolTipCount = 0;
    QList<QMenu*> shownMenus;
    mutable int placeQueries = 0;  // how often the icon's place was asked for

private:
    bool m_button;
    QRect m_geometry;
};

}  // namespace vigil::test
