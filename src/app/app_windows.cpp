#include "app/app_windows.h"

#include <QCursor>
#include <algorithm>
#include <QGuiApplication>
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
        topLeft = QPoint(anchor.x() + anchor.width() / 2 - Width / 2, anchor.y() + anchor.height());
        // A tray at the bottom of the screen: open above the icon instead.
        if (screenArea.isValid() && topLeft.y() + Height > screenArea.bottom() + 1 &&
            anchor.top() - Height >= screenArea.top())
            topLeft.setY(anchor.top() - Height);
    } else {
        topLeft = pointer - QPoint(Width / 2, 0);
    }
    if (screenArea.isValid()) {
        topLeft.setX(std::clamp(topLeft.x(), screenArea.left(), std::max(screenArea.left(), screenArea.right() + 1 - Width)));
        topLeft.setY(std::clamp(topLeft.y(), screenArea.top(), std::max(screenArea.top(), screenArea.bottom() + 1 - Height)));
    }
    return topLeft;
}

void PopoverWindow::showRelativeTo(const QRect& anchor) {
    const QPoint pointer = QCursor::pos();
    const QPoint probe = anchor.isValid() && !anchor.isEmpty() ? anchor.center() : pointer;
    QScreen* screen = QGuiApplication::screenAt(probe);
    if (!screen) screen = QGuiApplication::primaryScreen();
    move(placementFor(anchor, screen ? screen->availableGeometry() : QRect(), pointer));
    show();
    raise();
    activateWindow();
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
    move(area.center() - QPoint(Width / 2, Height / 2));
}

}  // namespace vigil
