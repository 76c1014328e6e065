#pragma once
// The two windows the delegate owns: the frameless popover under the status
// item and the dashboard window.
#include <QRect>
#include <QWidget>

namespace vigil {

// Stands in for the menu-bar popover: a frameless 320 x 620 window, built once
// and kept. Its class name is what screens look for to find the popover.
class PopoverWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 320;
    static constexpr int Height = 620;

    explicit PopoverWindow(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }

    // Shows the window below anchor (global coordinates), or at the cursor
    // when anchor is empty, kept inside the screen.
    void showRelativeTo(const QRect& anchor);
    // The top-left corner used for anchor on a screen with the given area:
    // centred under the anchor, or, with an empty anchor (no tray icon),
    // centred under the pointer with its top at the pointer; pulled inside
    // the area (its top kept on it when the area is shorter than the popover).
    static QPoint placementFor(const QRect& anchor, const QRect& screenArea, const QPoint& pointer);
    static QPoint placementFor(const QRect& anchor, const QRect& screenArea);

private:
    QWidget* m_content;
};

// The dashboard window: 960 x 700, titled "Vigilometer Dashboard"; closing it
// hides it, the delegate replaces it at the next opening.
class DashboardWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 960;
    static constexpr int Height = 700;

    explicit DashboardWindow(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }
    void centreOnScreen();

private:
    QWidget* m_content;
};

}  // namespace vigil
