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
    // Shows the window beside item (global coordinates), never over it, kept
    // inside the screen: for a control inside another window that stands in
    // for the tray icon, so that a second click on it can close the popover.
    void showBeside(const QRect& item);
    // Shows the window at the top-right corner of the primary screen's free
    // area, where tray icons usually sit: for a popover that should open under
    // a tray icon the tray has not placed yet.
    void showAtTrayCorner();
    // Moves a shown window under anchor (after showAtTrayCorner(), once the
    // icon has its place).
    void moveUnder(const QRect& anchor);

    // The top-left corner used for anchor on a screen with the given area:
    // centred under the anchor, or, with an empty anchor (no tray icon),
    // centred under the pointer with its top at the pointer; pulled inside
    // the area (its top kept on it when the area is shorter than the popover).
    static QPoint placementFor(const QRect& anchor, const QRect& screenArea, const QPoint& pointer);
    static QPoint placementFor(const QRect& anchor, const QRect& screenArea);
    // The top-left corner beside item: to its right, else to its left, else
    // below it, else above it, whichever first fits the area; its top level
    // with the item's top where it is beside it. Pulled inside the area.
    static QPoint placementBeside(const QRect& item, const QRect& screenArea);
    // The top-left corner at the area's top-right corner.
    static QPoint trayCornerPlacement(const QRect& screenArea);

signals:
    // Escape was pressed in the popover and nothing inside it took the key.
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void present(const QPoint& topLeft);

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
