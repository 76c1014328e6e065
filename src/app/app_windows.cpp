/*
 * Positions and shows the popover and dashboard windows. The placement functions are static and
 * depend only on an anchor rectangle, a screen area and a pointer, so they can be computed without
 * any window. The show methods look up the available area of the screen under the relevant point
 * and hand the computed corner to present(), which moves, shows, raises and activates the window.
 * In the popover, Escape without modifiers becomes escapePressed instead of reaching the base
 * class. The dashboard only sizes itself and can centre itself on the primary screen.
 */
#include "app/app_windows.h"

#include <QCursor>
#include <algorithm>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace vigil {

PopoverWindow::PopoverWindow(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_content(content) {
    setObjectName(QStringLiteral("popoverWindow"));
    // While the popover is closed its views skip their sample-by-sample
    // updates and catch up when it opens.
    setProperty("defersHiddenRefresh", true);
    setWindowTitle(QStringLiteral("Vigilometer"));
    // Closing only hides the window, so the same popover and its content are reused on the next
    // opening.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setFixedSize(Width, Height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
}

QPoint PopoverWindow::placementFor(const QRect& anchor, const QRect& screenArea) {
    return placementFor(anchor, screenArea, QCursor::pos());
}

QPoint PopoverWindow::placementFor(const QRect& anchor, const QRect& screenArea, const QPoint& pointer) {
    QPoint topLeft;
    if (anchor.isValid() && !anchor.isEmpty()) {
        // For an anchor at x 1000, width 24, y 0, height 24, the corner is (1000 + 12 - 160, 24) =
        // (852, 24). For a bottom tray with area bottom 1079 and anchor top 1056, the y would be
        // 1080, which overflows. Because 1056 - 620 = 436 fits, y becomes 436 instead.
        topLeft = QPoint(anchor.x() + anchor.width() / 2 - Width / 2, anchor.y() + anchor.height());
        // A tray at the bottom of the screen: open above the icon instead.
        if (screenArea.isValid() && topLeft.y() + Height > screenArea.bottom() + 1 &&
            anchor.top() - Height >= screenArea.top())
            topLeft.setY(anchor.top() - Height);
    } else {
        topLeft = pointer - QPoint(Width / 2, 0);
    }
    if (screenArea.isValid()) {
        // QRect::right() is left + width - 1, hence the + 1. The max() keeps clamp's upper bound
        // at or above its lower bound, so on an area narrower than the popover the left edge stays
        // on the area. For example, with an area from 0 to 1919, x 1700 becomes 1600.
        topLeft.setX(std::clamp(topLeft.x(), screenArea.left(), std::max(screenArea.left(), screenArea.right() + 1 - Width)));
        topLeft.setY(std::clamp(topLeft.y(), screenArea.top(), std::max(screenArea.top(), screenArea.bottom() + 1 - Height)));
    }
    return topLeft;
}

QPoint PopoverWindow::placementBeside(const QRect& item, const QRect& screenArea) {
    constexpr int gap = 8;
    // An invalid area is replaced by a huge square around the item. The right-side test then
    // passes for any ordinary item.
    const QRect area = screenArea.isValid() ? screenArea : QRect(item.topLeft() - QPoint(100000, 100000), QSize(200000, 200000));
    const int top = std::clamp(item.top(), area.top(), std::max(area.top(), area.bottom() + 1 - Height));
    const int left = std::clamp(item.center().x() - Width / 2, area.left(), std::max(area.left(), area.right() + 1 - Width));
    // The first side with room for the whole popover.
    if (item.right() + 1 + gap + Width <= area.right() + 1) return QPoint(item.right() + 1 + gap, top);
    // Example with an area from 0 to 1919 and an item spanning 1876 to 1900: the right side needs
    // 1901 + 8 + 320 = 2229 > 1920, which fails. The left side gives 1876 - 8 - 320 = 1548, which
    // is used.
    if (item.left() - gap - Width >= area.left()) return QPoint(item.left() - gap - Width, top);
    if (item.bottom() + 1 + gap + Height <= area.bottom() + 1) return QPoint(left, item.bottom() + 1 + gap);
    if (item.top() - gap - Height >= area.top()) return QPoint(left, item.top() - gap - Height);
    // No side has room (a tiny screen): the side with the most, pulled onto
    // the screen.
    const int rightRoom = area.right() - item.right();
    const int leftRoom = item.left() - area.left();
    // When the room on both sides is equal, the right side is chosen.
    const int x = rightRoom >= leftRoom ? item.right() + 1 + gap : item.left() - gap - Width;
    return QPoint(std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - Width)), top);
}

QPoint PopoverWindow::trayCornerPlacement(const QRect& screenArea) {
    // With no usable area the corner is the origin.
    if (!screenArea.isValid()) return QPoint(0, 0);
    return QPoint(std::max(screenArea.left(), screenArea.right() + 1 - Width), screenArea.top());
}

namespace {
// Uses the screen under the point, else the primary screen. When there is no screen at all it
// returns an empty rectangle, and the placement then skips clamping.
QRect screenAreaAt(const QPoint& point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
}  // namespace

void PopoverWindow::showRelativeTo(const QRect& anchor) {
    const QPoint pointer = QCursor::pos();
    // Probing at the anchor's centre picks the screen that holds the tray icon. The pointer is
    // used only when the anchor is empty.
    const QPoint probe = anchor.isValid() && !anchor.isEmpty() ? anchor.center() : pointer;
    present(placementFor(anchor, screenAreaAt(probe), pointer));
}

void PopoverWindow::showBeside(const QRect& item) { present(placementBeside(item, screenAreaAt(item.center()))); }

void PopoverWindow::showAtTrayCorner() {
    QScreen* screen = QGuiApplication::primaryScreen();
    present(trayCornerPlacement(screen ? screen->availableGeometry() : QRect()));
}

void PopoverWindow::moveUnder(const QRect& anchor) {
    // Only moves and raises, without showing or activating, so a hidden popover stays hidden. For
    // an empty anchor, the two-argument overload reads the cursor position at this moment.
    move(placementFor(anchor, screenAreaAt(anchor.center())));
    raise();
}

void PopoverWindow::present(const QPoint& topLeft) {
    move(topLeft);
    show();
    raise();
    activateWindow();
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
    // Escape with any modifier, and every other key, goes on to QWidget's handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit escapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

DashboardWindow::DashboardWindow(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Window), m_content(content) {
    setObjectName(QStringLiteral("dashboardWindow"));
    setWindowTitle(QStringLiteral("Vigilometer Dashboard"));
    // Closed, minimised or covered, its pages skip their sample-by-sample
    // updates and catch up when it can be seen again.
    setProperty("defersHiddenRefresh", true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(Width, Height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
}

void DashboardWindow::centreOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The window is centred using the declared size, not its current one. A window resized by the
    // user is therefore placed as if it were still 960 x 700.
    move(area.center() - QPoint(Width / 2, Height / 2));
}

}  // namespace vigil
